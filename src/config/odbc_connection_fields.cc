#include "config/odbc_connection_fields.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

namespace spmorv {
namespace {

// One attribute as it stands in the text: where its value begins and ends
// (braces included), so a value can be replaced without touching the rest.
struct RawAttribute {
  std::string key;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool KeyIsOneOf(std::string_view key, std::initializer_list<std::string_view> names) {
  const std::string upper = Upper(key);
  return std::find(names.begin(), names.end(), upper) != names.end();
}

bool IsPasswordKey(std::string_view key) { return KeyIsOneOf(key, {"PWD", "PASSWORD"}); }

// Where the brace opened at `open` closes ('}}' stands for '}'), or the
// end of the text when it never does.
std::size_t ClosingBrace(std::string_view text, std::size_t open) {
  std::size_t j = open + 1;
  while (j < text.size()) {
    if (text[j] != '}') {
      ++j;
    } else if (j + 1 < text.size() && text[j + 1] == '}') {
      j += 2;
    } else {
      return j;
    }
  }
  return text.size();
}

std::vector<RawAttribute> Scan(std::string_view text) {
  std::vector<RawAttribute> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t stop = text.find_first_of("=;", i);
    if (stop == std::string_view::npos || text[stop] == ';') {
      // A word without '=' is no attribute: skip it.
      i = stop == std::string_view::npos ? text.size() : stop + 1;
      continue;
    }
    RawAttribute a;
    a.key = std::string(TrimBlanks(text.substr(i, stop - i)));
    a.value_begin = stop + 1;
    // A braced value may hold ';': the attribute ends at the first ';'
    // after its closing brace.
    std::size_t search_from = a.value_begin;
    std::size_t first = a.value_begin;
    while (first < text.size() && text[first] == ' ') ++first;
    if (first < text.size() && text[first] == '{') search_from = ClosingBrace(text, first) + 1;
    const std::size_t semi = text.find(';', std::min(search_from, text.size()));
    a.value_end = semi == std::string_view::npos ? text.size() : semi;
    i = a.value_end + 1;
    if (!a.key.empty()) out.push_back(std::move(a));
  }
  return out;
}

std::string ValueOf(std::string_view raw) {
  std::string_view t = raw;
  std::size_t lead = 0;
  while (lead < t.size() && t[lead] == ' ') ++lead;
  if (lead < t.size() && t[lead] == '{') {
    t.remove_prefix(lead + 1);
    std::string out;
    for (std::size_t j = 0; j < t.size(); ++j) {
      if (t[j] == '}') {
        if (j + 1 < t.size() && t[j + 1] == '}') {
          out += '}';
          ++j;
          continue;
        }
        break;
      }
      out += t[j];
    }
    return out;
  }
  return std::string(raw);
}

bool NeedsBraces(std::string_view v) {
  return v.find_first_of(";{}") != std::string_view::npos || v.front() == ' ' ||
         v.back() == ' ';
}

std::string Braced(std::string_view v) {
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

void Append(std::string* out, std::string_view key, std::string_view value, bool braces) {
  if (value.empty()) return;
  *out += key;
  *out += '=';
  *out += braces || NeedsBraces(value) ? Braced(value) : std::string(value);
  *out += ';';
}

int OrdinalOf(const std::vector<RawAttribute>& attrs, const RawAttribute& which) {
  const std::string upper = Upper(which.key);
  int n = 0;
  for (const RawAttribute& a : attrs) {
    if (&a == &which) return n;
    if (Upper(a.key) == upper) ++n;
  }
  return n;
}

bool IsLibpqOptionsKey(std::string_view key) { return KeyIsOneOf(key, {"PQOPT", "D5"}); }

// Where a secret stands in a connection string: the value of a PWD or
// PASSWORD attribute, or of a libpq `password` inside a pqopt (D5)
// attribute. A secret is known by its attribute's key and place among the
// attributes with that key, and for libpq by its place among the
// passwords of that attribute (-1 for the attribute's whole value).
struct SecretSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string key;  // upper case
  int ordinal = 0;
  int inner = -1;
  bool SameSecretAs(const SecretSpan& o) const {
    return key == o.key && ordinal == o.ordinal && inner == o.inner;
  }
};

bool IsLibpqBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The values of `password` in libpq's "key = value ..." text at
// text[begin, end): a value is a word up to the next blank, or quoted in
// single quotes; a backslash escapes the character after it.
void AddLibpqPasswords(std::string_view text, std::size_t begin, std::size_t end, const SecretSpan& attribute,
                       std::vector<SecretSpan>* out) {
  int inner = 0;
  std::size_t i = begin;
  while (i < end) {
    while (i < end && IsLibpqBlank(text[i])) ++i;
    const std::size_t key_begin = i;
    while (i < end && text[i] != '=' && !IsLibpqBlank(text[i])) ++i;
    const std::string_view key = text.substr(key_begin, i - key_begin);
    while (i < end && IsLibpqBlank(text[i])) ++i;
    if (i >= end || text[i] != '=') {
      if (key.empty()) ++i;  // a stray character: step over it
      continue;
    }
    ++i;
    while (i < end && IsLibpqBlank(text[i])) ++i;
    const std::size_t value_begin = i;
    if (i < end && text[i] == '\'') {
      for (++i; i < end && text[i] != '\''; ++i)
        if (text[i] == '\\') ++i;
      if (i < end) ++i;  // the closing quote
    } else {
      for (; i < end && !IsLibpqBlank(text[i]); ++i)
        if (text[i] == '\\') ++i;
    }
    i = std::min(i, end);
    if (Upper(key) != "PASSWORD") continue;
    SecretSpan span = attribute;
    span.begin = value_begin;
    span.end = i;
    span.inner = inner++;
    out->push_back(span);
  }
}

std::vector<SecretSpan> SecretSpans(std::string_view text) {
  const std::vector<RawAttribute> attrs = Scan(text);
  std::vector<SecretSpan> out;
  for (const RawAttribute& a : attrs) {
    if (!IsPasswordKey(a.key) && !IsLibpqOptionsKey(a.key)) continue;
    SecretSpan span;
    span.begin = a.value_begin;
    span.end = a.value_end;
    span.key = Upper(a.key);
    span.ordinal = OrdinalOf(attrs, a);
    if (IsPasswordKey(a.key)) {
      out.push_back(span);
      continue;
    }
    // libpq's options, inside braces or not.
    std::size_t begin = a.value_begin;
    std::size_t end = a.value_end;
    while (begin < end && text[begin] == ' ') ++begin;
    if (begin < end && text[begin] == '{') {
      end = std::min(ClosingBrace(text, begin), a.value_end);
      ++begin;
    }
    AddLibpqPasswords(text, begin, end, span, &out);
  }
  return out;
}

}  // namespace

std::vector<OdbcAttribute> ParseOdbcAttributes(std::string_view text) {
  std::vector<OdbcAttribute> out;
  for (const RawAttribute& a : Scan(text)) {
    out.push_back({a.key, ValueOf(text.substr(a.value_begin, a.value_end - a.value_begin))});
  }
  return out;
}

OdbcConnectionFields ParseOdbcConnectionString(std::string_view text) {
  OdbcConnectionFields f;
  // A field takes the first attribute for it; a repeated one is kept aside.
  auto take = [](std::string* field, bool* seen, const OdbcAttribute& a) {
    if (*seen) return false;
    *field = a.value;
    *seen = true;
    return true;
  };
  bool dsn = false, driver = false, server = false, database = false, user = false,
       password = false;
  for (const OdbcAttribute& a : ParseOdbcAttributes(text)) {
    bool taken = false;
    if (KeyIsOneOf(a.key, {"DSN"})) {
      taken = take(&f.data_source, &dsn, a);
    } else if (KeyIsOneOf(a.key, {"DRIVER"})) {
      taken = take(&f.driver, &driver, a);
    } else if (KeyIsOneOf(a.key, {"SERVER", "SERVERNAME"})) {
      taken = take(&f.server, &server, a);
    } else if (KeyIsOneOf(a.key, {"DATABASE"})) {
      taken = take(&f.database, &database, a);
    } else if (KeyIsOneOf(a.key, {"UID", "USERNAME", "USER"})) {
      taken = take(&f.user, &user, a);
    } else if (IsPasswordKey(a.key)) {
      taken = take(&f.password, &password, a);
    }
    if (!taken) f.others.push_back(a);
  }
  return f;
}

std::string BuildOdbcConnectionString(const OdbcConnectionFields& f) {
  std::string out;
  if (!f.data_source.empty()) {
    Append(&out, "DSN", f.data_source, false);
  } else {
    Append(&out, "DRIVER", f.driver, true);
  }
  Append(&out, "Server", f.server, false);
  Append(&out, "Database", f.database, false);
  Append(&out, "UID", f.user, false);
  Append(&out, "PWD", f.password, false);
  for (const OdbcAttribute& a : f.others) Append(&out, a.key, a.value, false);
  return out;
}

std::string MaskPasswords(std::string_view text) {
  std::string out;
  std::size_t done = 0;
  for (const SecretSpan& span : SecretSpans(text)) {
    if (span.begin == span.end) continue;
    out.append(text.substr(done, span.begin - done));
    out.append(kMaskedPassword);
    done = span.end;
  }
  out.append(text.substr(done));
  return out;
}

std::string RestoreMaskedPasswords(std::string_view edited, std::string_view real) {
  const std::vector<SecretSpan> real_spans = SecretSpans(real);
  std::string out;
  std::size_t done = 0;
  for (const SecretSpan& span : SecretSpans(edited)) {
    if (edited.substr(span.begin, span.end - span.begin) != kMaskedPassword) continue;
    const SecretSpan* source = nullptr;
    for (const SecretSpan& r : real_spans)
      if (r.SameSecretAs(span)) source = &r;
    if (source == nullptr) continue;
    out.append(edited.substr(done, span.begin - done));
    out.append(real.substr(source->begin, source->end - source->begin));
    done = span.end;
  }
  out.append(edited.substr(done));
  return out;
}

}  // namespace spmorv
