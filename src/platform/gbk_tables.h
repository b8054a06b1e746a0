// GBK <-> UTF-16 lookup tables, read from the system's converter.
//
// Converting through iconv costs a call into the converter and its module
// for every run of text; the send path converts every message twice. The
// tables hold what the converter answers for GBK sequences of one or two
// bytes and for UTF-16 code units, so a table lookup gives the converter's
// own result. The bytes are read at the first use; the characters after
// one lead byte, and the GBK of one block of 256 code units, when a text
// first needs them (a text uses few of them). When the converter's mapping
// does not fit a table (a sequence longer than two bytes, a code unit that
// needs more than one), that table is missing and the callers stay with
// the converter.
//
// Thread-safe: tables are filled once, under a lock, and only read after.
#ifndef SPMORV_PLATFORM_GBK_TABLES_H_
#define SPMORV_PLATFORM_GBK_TABLES_H_

#include <atomic>
#include <cstdint>
#include <mutex>

namespace spmorv {

class GbkTables {
 public:
  // Built on the first call; never destroyed.
  static GbkTables& Get();

  GbkTables();
  GbkTables(const GbkTables&) = delete;
  GbkTables& operator=(const GbkTables&) = delete;

  // False when the single bytes could not be read: no table is used then.
  bool usable() const { return usable_; }

  enum class ByteKind : uint8_t { kInvalid, kCharacter, kLead };
  ByteKind KindOf(unsigned char byte) const { return byte_kind_[byte]; }
  // The character of a byte whose kind is kCharacter.
  char16_t CharacterOf(unsigned char byte) const { return byte_char_[byte]; }

  // For a lead byte: the character of each byte that may follow it, 0 when
  // the two are no character. Null when the table is missing.
  const char16_t* CharactersAfter(unsigned char lead) {
    const unsigned row = lead - kFirstLead;
    if (lead >= kFirstLead && pair_state_[row].load(std::memory_order_acquire) == kFilled)
      return pair_char_[row];
    return FirstCharactersAfter(lead);
  }

  // For the block of 256 code units that holds `unit` (from 0x80 up, no
  // surrogate), indexed by the unit's low byte: its GBK, 0 when GBK lacks
  // it, a value below 0x100 for one byte, else the two bytes, first byte
  // high. Null when the table is missing.
  const uint16_t* GbkOfBlock(char16_t unit) {
    const unsigned block = unit >> 8;
    if (block_state_[block].load(std::memory_order_acquire) == kFilled) return gbk_of_[block];
    return FirstGbkOfBlock(unit);
  }

 private:
  static constexpr unsigned kFirstLead = 0x80;
  enum State : uint8_t { kEmpty, kFilled, kMissing };

  // The first use of a table: fills it unless done meanwhile.
  const char16_t* FirstCharactersAfter(unsigned char lead);
  const uint16_t* FirstGbkOfBlock(char16_t unit);

  bool FillBytes();
  bool FillCharactersAfter(unsigned lead);
  bool FillGbkOfBlock(unsigned block);
  // Fills one table once; true when it is there.
  template <typename Fill>
  bool Ensure(std::atomic<uint8_t>& state, Fill fill);

  bool usable_ = false;
  ByteKind byte_kind_[256] = {};
  char16_t byte_char_[256] = {};

  std::mutex fill_mutex_;
  std::atomic<uint8_t> pair_state_[256 - kFirstLead] = {};
  char16_t pair_char_[256 - kFirstLead][256] = {};
  std::atomic<uint8_t> block_state_[256] = {};
  uint16_t gbk_of_[256][256] = {};
};

}  // namespace spmorv

#endif  // SPMORV_PLATFORM_GBK_TABLES_H_
