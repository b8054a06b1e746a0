/*
 * Finds what keeps a UTF-8 text out of GBK, words it for the user, and turns failed file reads
 * into messages with the system's reason.
 */
#include "host_text.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/text_encoding.h"
#include "platform/text_encoding_utf8.h"

namespace spmorv::host {
std::optional<TextFault> FindTextFault(std::string_view utf8) {
  std::string gbk;
  std::size_t offset = 0;
  if (Utf8ToGbkExact(utf8, &gbk, &offset)) return std::nullopt;
  TextFault fault;
  fault.offset = offset;
  std::size_t end = offset;
  char32_t c;
  // Decoding one character at the fault separates the two causes: if it decodes, GBK lacks it, and
  // end - offset is its length in bytes.
  fault.not_utf8 = offset >= utf8.size() || !utf8::Next(utf8, &end, &c);
  if (!fault.not_utf8) fault.character = std::string(utf8.substr(offset, end - offset));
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
  // A missing file counts as no problem. Other stat failures go on to the read, which supplies the
  // reason.
  if (stat(ini.c_str(), &st) != 0 && errno == ENOENT) return "";
  std::string bytes, why;
  if (ReadWholeFileWithReason(ini, &bytes, &why)) return "";
  return "cannot read " + ini + ": " + why;
}

}  // namespace spmorv::host
