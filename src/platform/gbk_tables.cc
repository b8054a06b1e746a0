#include "platform/gbk_tables.h"

#include "platform/gbk_table_data.h"

namespace spmorv::gbk {
namespace {

// The decoding tables read backwards, plus the one unit whose byte decodes
// to no character.
constexpr std::array<uint16_t, 0x10000> Encodings() {
  std::array<uint16_t, 0x10000> gbk_of{};
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const char16_t c = kByteCharacters[b - 0x80];
    if (c != 0) gbk_of[c] = static_cast<uint16_t>(b);
  }
  for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
    for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
      const char16_t c = kPairCharacters[lead - kFirstLead][trail - kFirstTrail];
      if (c != 0) gbk_of[c] = static_cast<uint16_t>(lead << 8 | trail);
    }
  }
  gbk_of[kOneWayUnit] = kOneWayByte;
  return gbk_of;
}

}  // namespace

constexpr std::array<uint16_t, 0x10000> kGbkOfUnit = Encodings();

}  // namespace spmorv::gbk
