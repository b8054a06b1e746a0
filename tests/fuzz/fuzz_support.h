// Helpers shared by the fuzz targets: a scratch folder of the process,
// failing with a message, and turning fuzz bytes into valid GBK text.
#ifndef SPMORV_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define SPMORV_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <string>
#include <string_view>

namespace spmorv::fuzz {

// A folder of this process, made on first use and removed at exit.
const std::string& ScratchDir();

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});

inline void Check(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

// The bytes as a readable escaped text for failure messages.
std::string Escaped(std::string_view bytes);

// Valid GBK made from arbitrary bytes: printable ASCII stays, a byte of
// 0x81..0xFE followed by one of 0x40..0xFE (not 0x7F) stays as one
// double-byte character, anything else becomes a letter.
std::string ValidGbk(std::string_view bytes);

}  // namespace spmorv::fuzz

#endif  // SPMORV_TESTS_FUZZ_FUZZ_SUPPORT_H_
