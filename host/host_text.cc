#include "host_text.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/text_encoding.h"

namespace spmorv::host {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const unsigned char b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

std::optional<TextFault> FindTextFault(std::string_view utf8) {
  std::string gbk;
  std::size_t offset = 0;
  if (Utf8ToGbkExact(utf8, &gbk, &offset)) return std::nullopt;
  TextFault fault;
  fault.offset = offset;
  const std::size_t len = offset < utf8.size() ? Utf8SequenceAt(utf8, offset) : 0;
  fault.not_utf8 = len == 0;
  if (!fault.not_utf8) fault.character = std::string(utf8.substr(offset, len));
  return fault;
}

std::string DescribeTextFault(const TextFault& fault, const std::string& position, bool show_character) {
  if (fault.not_utf8) return "not UTF-8 at " + position;
  return (show_character ? "'" + fault.character + "'" : std::string("a character")) + " at " + position +
         " has no GBK character (the platform's texts are GBK)";
}

bool ReadWholeFileWithReason(const std::string& path, std::string* out, std::string* why) {
  if (ReadWholeFile(path, out)) return true;
  *why = LastFileErrorText();
  return false;
}

std::string ChannelFileProblem(const std::string& ini) {
  struct stat st;
  if (stat(ini.c_str(), &st) != 0 && errno == ENOENT) return "";
  std::string bytes, why;
  if (ReadWholeFileWithReason(ini, &bytes, &why)) return "";
  return "cannot read " + ini + ": " + why;
}

}  // namespace spmorv::host
