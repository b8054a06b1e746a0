// Texts given to morvhost (settings, options, channel values) are UTF-8
// and must reach the platform's GBK records whole: a byte that is no UTF-8
// (a file saved in GBK) or a character GBK lacks would otherwise turn into
// "?" in customers' messages and in MORV.ini.
#ifndef SPMORV_HOST_HOST_TEXT_H_
#define SPMORV_HOST_HOST_TEXT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace spmorv::host {

struct TextFault {
  std::size_t offset = 0;  // of the first offending byte
  bool not_utf8 = false;   // else: a character GBK lacks
  std::string character;   // that character, in UTF-8
};

// Why `utf8` cannot be stored in GBK exactly; nothing when it can.
std::optional<TextFault> FindTextFault(std::string_view utf8);

// "not UTF-8 at <position>" or "'X' at <position> has no GBK character".
// A connection string's character is not shown (it may be a password's):
// "a character at <position> ...".
std::string DescribeTextFault(const TextFault& fault, const std::string& position, bool show_character = true);

// The whole file in *out; false with the system's reason in *why (a
// folder given as the file says "Is a directory").
bool ReadWholeFileWithReason(const std::string& path, std::string* out, std::string* why);

// "cannot read <ini>: <reason>" for a MORV.ini that is there but cannot be
// read, which must not pass for an empty list; empty when it can be read
// or is missing (no channel yet).
std::string ChannelFileProblem(const std::string& ini);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_HOST_TEXT_H_
