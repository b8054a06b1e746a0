/*
 * Parse cuts the bytes into blocks, one per section header plus a first one for the lines before
 * them, and each block holds its text twice: as raw bytes and as decoded entries. Get and
 * SectionNames answer from the decoded side, while Serialize joins the raw side, so an untouched
 * document gives back its input byte for byte. Code that changes a block must keep both sides in
 * step, as AppendSection does.
 */
#include "platform/profile_ini.h"

namespace spmorv {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The line without its line end (LF, CR LF or a lone CR before LF).
std::string_view StripLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string ProfileValue(std::string_view raw) {
  std::string_view v = TrimBlanks(raw);
  // Two characters at least, so a lone quote is not taken for both ends. Only one pair goes, and
  // blanks inside it stay: "' a '" without its single quotes is " a ".
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  if (v.size() > IniDocument::kMaxValueLength) v = v.substr(0, IniDocument::kMaxValueLength);
  return std::string(v);
}

// A section header is '[' (after blanks) up to the last ']' of the line.
bool ParseHeader(std::string_view line, std::string* name) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return false;
  // With "[a]b] x" the name is "a]b". A line without ']' is no header; inside a section Parse then
  // takes it as a key line.
  const auto close = t.rfind(']');
  if (close == std::string_view::npos || close == 0) return false;
  *name = std::string(TrimBlanks(t.substr(1, close - 1)));
  return true;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument doc;
  // Pushed first so that back() below is valid even before a header is seen.
  doc.blocks_.push_back(Block{});  // lines before the first section
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    // The line keeps its line feed, so raw loses nothing; a last line without one runs to the end.
    end = (end == std::string_view::npos) ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end;

    const std::string_view text = StripLineEnd(line);
    std::string name;
    if (ParseHeader(text, &name)) {
      Block b;
      b.is_section = true;
      b.name = std::move(name);
      doc.blocks_.push_back(std::move(b));
    } else if (doc.blocks_.back().is_section) {
      const std::string_view t = TrimBlanks(text);
      if (!t.empty()) {
        // The first '=' splits, so "a=b=c" has the value "b=c". A line without one is a key with
        // an empty value, which Get tells apart from a missing key.
        const auto eq = t.find('=');
        Entry e;
        if (eq == std::string_view::npos) {
          e.key = std::string(t);
        } else {
          e.key = std::string(TrimBlanks(t.substr(0, eq)));
          e.value = ProfileValue(t.substr(eq + 1));
        }
        doc.blocks_.back().entries.push_back(std::move(e));
      }
    }
    // Done after the header branch, so a header line lands in the block it opens.
    doc.blocks_.back().raw.append(line);
  }
  return doc;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& b : blocks_)
    if (b.is_section) names.push_back(b.name);
  return names;
}

std::optional<std::string> IniDocument::Get(std::string_view section,
                                            std::string_view key) const {
  for (const auto& b : blocks_) {
    if (!b.is_section || !EqualsIgnoringCase(b.name, section)) continue;
    for (const auto& e : b.entries)
      if (EqualsIgnoringCase(e.key, key)) return e.value;
    return std::nullopt;  // only the first section of a name answers
  }
  return std::nullopt;
}

void IniDocument::AppendSection(std::string_view name,
                                const std::vector<std::pair<std::string, std::string>>& entries) {
  // Keep the new section on lines of its own, set off by an empty line.
  std::string prefix;
  if (!blocks_.empty()) {
    std::string& last = blocks_.back().raw;
    if (!last.empty() && last.back() != '\n') last.append("\r\n");
    const bool ends_blank = last.size() >= 2 && (last.ends_with("\n\n") || last.ends_with("\n\r\n"));
    bool any_content = false;
    for (const auto& b : blocks_) any_content = any_content || !b.raw.empty();
    if (any_content && !ends_blank) prefix = "\r\n";
  }
  Block b;
  b.is_section = true;
  b.name = std::string(name);
  // The empty line belongs to the new block, so erasing the section takes it away too.
  b.raw = prefix + "[" + std::string(name) + "]\r\n";
  for (const auto& [key, value] : entries) {
    b.raw += key + "=" + value + "\r\n";
    // Get returns the trimmed, unquoted and cut form at once, while raw keeps the value as given.
    b.entries.push_back(Entry{key, ProfileValue(value)});
  }
  blocks_.push_back(std::move(b));
}

bool IniDocument::ReadsBackIntact(std::string_view value) {
  // A line feed ends the line; a carriage return is dropped only at its end.
  if (value.find('\n') != std::string_view::npos) return false;
  if (!value.empty() && value.back() == '\r') return false;
  // A value of "'a'" fails, as its quotes would go; "'a" passes, its quote having no partner.
  return ProfileValue(value) == value;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const auto& b : blocks_) out += b.raw;
  return out;
}

}  // namespace spmorv
