// Prints what the Windows build's conversions (platform/text_encoding_win.cc,
// over MultiByteToWideChar / WideCharToMultiByte with code page 936) answer
// for every single byte, every pair (lead 81-FE, trail 40-FE) and every code
// unit 0080-FFFF outside the surrogates. Run under Wine (or on Windows);
// generate_gbk_table.py turns its output into src/platform/gbk_table_data.h.
//
//   D <bytes> <unit>   the bytes are one character
//   E <unit> <bytes>   the code unit has a GBK form
// Bytes or units that are no character print nothing.
#include <cstdio>
#include <string>

#include "platform/text_encoding.h"

namespace {

void Decode(const std::string& bytes) {
  const std::u16string wide = spmorv::GbkToUtf16(bytes);
  if (wide.size() != 1 || spmorv::IsEscapedGbkByte(wide[0])) return;
  std::printf("D ");
  for (unsigned char b : bytes) std::printf("%02X", b);
  std::printf(" %04X\n", static_cast<unsigned>(wide[0]));
}

}  // namespace

int main() {
  for (unsigned b = 0x80; b < 0x100; ++b) Decode(std::string(1, static_cast<char>(b)));
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      Decode(std::string{static_cast<char>(lead), static_cast<char>(trail)});
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char16_t unit = static_cast<char16_t>(u);
    const std::string gbk = spmorv::Utf16ToGbk(std::u16string_view(&unit, 1));
    if (gbk == "?") continue;
    std::printf("E %04X ", u);
    for (unsigned char b : gbk) std::printf("%02X", b);
    std::printf("\n");
  }
  return 0;
}
