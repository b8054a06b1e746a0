// INI files with the semantics of the Windows private-profile functions.
//
// Reading: section names come in file order; section and key names match
// without regard to ASCII letter case; the first section of a name answers
// for it; a value loses the blanks around it and one pair of enclosing
// quotes (' or "), and is cut to 2047 bytes; a missing file reads as a file
// without sections.
//
// Writing composes the whole new file in memory: sections that are not
// touched keep their bytes exactly, new sections are appended at the end as
// "[name]" and "key=value" lines ended by CR LF. Saving it to disk is the
// caller's business (see ReplaceFileAtomically), so a save is all or nothing.
#ifndef SPMORV_PLATFORM_PROFILE_INI_H_
#define SPMORV_PLATFORM_PROFILE_INI_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spmorv {

class IniDocument {
 public:
  // Longest value a read returns, in bytes.
  static constexpr std::size_t kMaxValueLength = 2047;

  IniDocument() = default;
  static IniDocument Parse(std::string_view bytes);

  // Names of all sections, duplicates included, in file order.
  std::vector<std::string> SectionNames() const;

  // The value of `key` in the first section named `section`, or nullopt
  // when the section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Removes every section for which `match(name)` is true, with all its
  // lines.
  template <typename Match>
  void EraseSectionsIf(Match match) {
    std::vector<Block> kept;
    kept.reserve(blocks_.size());
    for (auto& b : blocks_)
      if (!b.is_section || !match(b.name)) kept.push_back(std::move(b));
    blocks_ = std::move(kept);
  }

  // Appends a section with the given keys and values, in order.
  void AppendSection(std::string_view name,
                     const std::vector<std::pair<std::string, std::string>>& entries);

  // The file's bytes.
  std::string Serialize() const;

  // True when `value`, written as a key's value, reads back exactly: no
  // line feed, no carriage return at its end, no blank or pair of quotes
  // that a read would drop, not longer than a read returns.
  static bool ReadsBackIntact(std::string_view value);

 private:
  struct Entry {
    std::string key;    // trimmed
    std::string value;  // as read: trimmed, quotes dropped, cut
  };
  struct Block {
    bool is_section = false;  // false: the lines before the first section
    std::string name;         // trimmed section name
    std::string raw;          // the block's bytes, header line included
    std::vector<Entry> entries;
  };

  std::vector<Block> blocks_;
};

// True when the first `prefix.size()` bytes of `s` equal `prefix` ignoring
// ASCII letter case.
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_PROFILE_INI_H_
