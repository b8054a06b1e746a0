// GBK as constant tables: Windows code page 936, as the Windows build reads
// and writes it through MultiByteToWideChar / WideCharToMultiByte.
//
// The decoding side is generated once from the Windows build's own answers
// (platform/gbk_table_data.h, tools/cp936/); the encoding side is the same
// table read backwards, worked out by the compiler. Both are read-only data
// of the library: nothing is filled at start-up or at first use, no lock is
// taken, and nothing depends on the system's converters.
#ifndef SPMORV_PLATFORM_GBK_TABLES_H_
#define SPMORV_PLATFORM_GBK_TABLES_H_

#include <array>
#include <cstdint>

namespace spmorv::gbk {

// Lead and trail bytes of the pairs the tables cover.
constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;

extern const char16_t kByteCharacters[128];
extern const char16_t kPairCharacters[kLastLead - kFirstLead + 1][kTrails + 1];
extern const std::array<uint16_t, 0x10000> kGbkOfUnit;

inline bool IsLeadByte(unsigned char b) { return b >= kFirstLead && b <= kLastLead; }

// The character of the byte b >= 0x80 alone; 0 when it is none.
inline char16_t CharacterOfByte(unsigned char b) { return kByteCharacters[b - 0x80]; }

// The character of a lead byte and the byte after it; 0 when the two are
// none.
inline char16_t CharacterOfPair(unsigned char lead, unsigned char trail) {
  if (trail < kFirstTrail || trail > kLastTrail) return 0;
  return kPairCharacters[lead - kFirstLead][trail - kFirstTrail];
}

// The GBK of a code unit from 0x80 up that is no surrogate: 0 when GBK
// lacks it, a value below 0x100 for one byte, else the two bytes, first byte
// high.
inline uint16_t GbkOf(char16_t unit) { return kGbkOfUnit[unit]; }

}  // namespace spmorv::gbk

#endif  // SPMORV_PLATFORM_GBK_TABLES_H_
