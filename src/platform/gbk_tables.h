// GBK <-> UTF-16 lookup tables, read once from the system's converter.
//
// Converting through iconv costs a call into the converter and its module
// for every run of text; the send path converts every message twice. The
// tables hold what the converter answers for every GBK sequence of one or
// two bytes and for every UTF-16 code unit, so a table lookup gives the
// converter's own result. They are filled on first use; when the
// converter's mapping does not fit them (a sequence longer than two bytes,
// a code unit that needs more than one), usable() is false and the callers
// stay with the converter.
#ifndef SPMORV_PLATFORM_GBK_TABLES_H_
#define SPMORV_PLATFORM_GBK_TABLES_H_

#include <cstdint>

namespace spmorv {

class GbkTables {
 public:
  // Built on the first call, by one thread; never destroyed.
  static const GbkTables& Get();

  GbkTables();
  GbkTables(const GbkTables&) = delete;
  GbkTables& operator=(const GbkTables&) = delete;

  bool usable() const { return usable_; }

  enum class ByteKind : uint8_t { kInvalid, kCharacter, kLead };
  ByteKind KindOf(unsigned char byte) const { return byte_kind_[byte]; }
  // The character of a byte whose kind is kCharacter.
  char16_t CharacterOf(unsigned char byte) const { return byte_char_[byte]; }
  // The character of a lead byte and the byte after it, or 0 when the two
  // are no character.
  char16_t CharacterOf(unsigned char lead, unsigned char trail) const {
    return pair_char_[lead - kFirstLead][trail];
  }

  // GBK of a code unit from 0x80 up that is no surrogate: 0 when GBK lacks
  // it, a value below 0x100 for one byte, else the two bytes, first byte
  // high.
  uint16_t GbkOf(char16_t unit) const { return gbk_of_[unit]; }

 private:
  static constexpr unsigned kFirstLead = 0x80;

  bool FillBytes();
  bool FillPairs();
  bool FillUnits();

  bool usable_ = false;
  ByteKind byte_kind_[256] = {};
  char16_t byte_char_[256] = {};
  char16_t pair_char_[256 - kFirstLead][256] = {};
  uint16_t gbk_of_[0x10000] = {};
};

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_GBK_TABLES_H_
