#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/gbk_tables.h"
#include "platform/text_encoding_iconv.h"

namespace spmorv {
namespace {

// Open converters of one direction, kept for the next call: opening one
// loads the conversion module and closing the last unloads it again, which
// cost more than most conversions. The pool lives as long as the library
// and closes its converters when the library is unloaded.
class ConverterPool {
 public:
  constexpr ConverterPool(const char* to, const char* from) : to_(to), from_(from) {}
  ~ConverterPool() {
    for (iconv_t cd : idle_) iconv_close(cd);
  }
  ConverterPool(const ConverterPool&) = delete;
  ConverterPool& operator=(const ConverterPool&) = delete;

  // An open converter, or (iconv_t)-1.
  iconv_t Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        iconv_t cd = idle_.back();
        idle_.pop_back();
        return cd;
      }
    }
    return iconv_open(to_, from_);
  }
  void Give(iconv_t cd) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(cd);
  }

 private:
  const char* to_;
  const char* from_;
  std::mutex mutex_;
  std::vector<iconv_t> idle_;
};

// One conversion direction; iconv_t carries state, so a converter is used
// by one thread at a time: it is taken from its pool for one call.
class Converter {
 public:
  explicit Converter(ConverterPool& pool) : pool_(pool), cd_(pool.Take()) {}
  ~Converter() {
    if (ok()) pool_.Give(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of [*in, *in + *in_left) as it can into `out`.
  // Returns 0 when everything was converted, else the errno of the stop
  // (EILSEQ: invalid sequence at *in; EINVAL: incomplete sequence at end).
  int Convert(const char** in, std::size_t* in_left, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[4096];
    while (*in_left > 0) {
      char* dst = buf;
      std::size_t dst_left = sizeof buf;
      char* src = const_cast<char*>(*in);
      const std::size_t r = iconv(cd_, &src, in_left, &dst, &dst_left);
      *in = src;
      out->append(buf, sizeof buf - dst_left);
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        return errno;
      }
    }
    return 0;
  }

 private:
  ConverterPool& pool_;
  iconv_t cd_;
};

constexpr char kGbk[] = "CP936";
constexpr char kUtf16[] = "UTF-16LE";
constexpr char kUtf8[] = "UTF-8";

constinit ConverterPool g_gbk_to_utf16(kUtf16, kGbk);
constinit ConverterPool g_utf16_to_gbk(kGbk, kUtf16);
constinit ConverterPool g_gbk_to_utf8(kUtf8, kGbk);
constinit ConverterPool g_utf8_to_gbk(kGbk, kUtf8);


void AppendUtf16Le(const std::string& bytes, std::u16string* out) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
}

// Runs `conv` over `in`; at every byte it cannot take, `on_invalid` is given
// that byte and conversion resumes after it.
// `unit` is the width of one input code unit (1 for GBK and UTF-8 bytes, 2
// for UTF-16).
template <typename OnInvalid>
void ConvertSkipping(Converter& conv, std::string_view in, std::size_t unit, std::string* out,
                     OnInvalid on_invalid) {
  if (!conv.ok()) throw std::runtime_error("text converter for GBK is not available");
  const char* p = in.data();
  std::size_t left = in.size();
  while (left > 0) {
    if (conv.Convert(&p, &left, out) == 0) break;
    on_invalid(static_cast<unsigned char>(*p), out);
    const std::size_t skip = left < unit ? left : unit;
    p += skip;
    left -= skip;
  }
}

}  // namespace

std::u16string GbkToUtf16ByIconv(std::string_view gbk) {
  std::u16string result;
  if (IsAscii(gbk)) {
    result.assign(gbk.begin(), gbk.end());
    return result;
  }
  // Convert runs between invalid bytes, escaping each invalid byte.
  std::string chunk;
  Converter conv(g_gbk_to_utf16);
  ConvertSkipping(conv, gbk, 1, &chunk, [&](unsigned char b, std::string* out) {
    AppendUtf16Le(*out, &result);
    out->clear();
    result.push_back(static_cast<char16_t>(0xDC00 | b));
  });
  AppendUtf16Le(chunk, &result);
  return result;
}

std::string Utf16ToGbkByIconv(std::u16string_view text) {
  std::string result;
  std::string le;  // pending BMP characters, as UTF-16LE bytes
  std::optional<Converter> conv;  // opened at the first run of them, once per call
  result.reserve(text.size() * 2);
  le.reserve(text.size() * 2);
  auto flush = [&]() {
    if (le.empty()) return;
    if (!conv) conv.emplace(g_utf16_to_gbk);
    ConvertSkipping(*conv, le, 2, &result,
                    [](unsigned char, std::string* out) { out->push_back('?'); });
    le.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      flush();
      result.push_back(static_cast<char>(c));
    } else if (IsEscapedGbkByte(c)) {
      flush();
      result.push_back(static_cast<char>(c & 0xFF));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // GBK has no character outside the basic plane; a pair counts once.
      flush();
      result.push_back('?');
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        ++i;
    } else {
      le.push_back(static_cast<char>(c & 0xFF));
      le.push_back(static_cast<char>(c >> 8));
    }
  }
  flush();
  return result;
}

namespace {

// GbkToUtf16 through the tables; false when a table it needs is missing.
bool GbkToUtf16ByTables(GbkTables& tables, std::string_view gbk, std::u16string* result) {
  result->resize(gbk.size());  // never more code units than bytes
  char16_t* out = result->data();
  const std::size_t size = gbk.size();
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(gbk[i]);
    switch (tables.KindOf(b)) {
      case GbkTables::ByteKind::kCharacter:
        *out++ = tables.CharacterOf(b);
        continue;
      case GbkTables::ByteKind::kLead:
        if (i + 1 < size) {
          const char16_t* after = tables.CharactersAfter(b);
          if (after == nullptr) return false;
          const char16_t c = after[static_cast<unsigned char>(gbk[i + 1])];
          if (c != 0) {
            *out++ = c;
            ++i;
            continue;
          }
        }
        break;
      case GbkTables::ByteKind::kInvalid:
        break;
    }
    // The byte after an invalid lead byte starts afresh.
    *out++ = static_cast<char16_t>(0xDC00 | b);
  }
  result->resize(static_cast<std::size_t>(out - result->data()));
  return true;
}

// Utf16ToGbk through the tables; false when a table it needs is missing.
bool Utf16ToGbkByTables(GbkTables& tables, std::u16string_view text, std::string* result) {
  result->resize(text.size() * 2);  // never more than two bytes a code unit
  char* out = result->data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
      continue;
    }
    if (IsEscapedGbkByte(c)) {
      *out++ = static_cast<char>(c & 0xFF);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // GBK has no character outside the basic plane; a pair counts once.
      *out++ = '?';
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        ++i;
      continue;
    }
    const uint16_t* block = tables.GbkOfBlock(c);
    if (block == nullptr) return false;
    const uint16_t gbk = block[c & 0xFF];
    if (gbk == 0) {
      *out++ = '?';
    } else if (gbk < 0x100) {
      *out++ = static_cast<char>(gbk);
    } else {
      *out++ = static_cast<char>(gbk >> 8);
      *out++ = static_cast<char>(gbk & 0xFF);
    }
  }
  result->resize(static_cast<std::size_t>(out - result->data()));
  return true;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string result;
  if (IsAscii(gbk)) {
    result.assign(gbk.begin(), gbk.end());
    return result;
  }
  GbkTables& tables = GbkTables::Get();
  if (tables.usable() && GbkToUtf16ByTables(tables, gbk, &result)) return result;
  return GbkToUtf16ByIconv(gbk);
}

std::string Utf16ToGbk(std::u16string_view text) {
  std::string result;
  Utf16ToGbkInto(text, &result);
  return result;
}

void Utf16ToGbkInto(std::u16string_view text, std::string* out) {
  GbkTables& tables = GbkTables::Get();
  if (tables.usable() && Utf16ToGbkByTables(tables, text, out)) return;
  *out = Utf16ToGbkByIconv(text);
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::string result;
  Converter conv(g_gbk_to_utf8);
  ConvertSkipping(conv, gbk, 1, &result,
                  [](unsigned char, std::string* out) { out->append("\xEF\xBF\xBD"); });
  return result;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string result;
  // An unmappable character is one whole UTF-8 sequence; skip its
  // continuation bytes too so it becomes a single '?'.
  const char* p = utf8.data();
  std::size_t left = utf8.size();
  Converter conv(g_utf8_to_gbk);
  if (!conv.ok()) throw std::runtime_error("text converter for GBK is not available");
  while (left > 0) {
    if (conv.Convert(&p, &left, &result) == 0) break;
    result.push_back('?');
    ++p;
    --left;
    while (left > 0 && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) {
      ++p;
      --left;
    }
  }
  return result;
}

std::string Gbk(std::u8string_view utf8) {
  return Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

}  // namespace spmorv
