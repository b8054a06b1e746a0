#include "platform/gbk_tables.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "platform/no_destructor.h"

namespace spmorv {
namespace {

constexpr char kGbk[] = "CP936";
constexpr char kUtf16[] = "UTF-16LE";
// Characters GBK lacks are left out of the output instead of stopping the
// conversion, so one call reads a whole block.
constexpr char kGbkSkippingMissing[] = "CP936//IGNORE";
constexpr unsigned char kSeparator = '\n';  // never a byte of a two-byte GBK character

constexpr bool IsSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// A converter for filling the tables, opened at its first use and closed
// when the library is unloaded. Used under the tables' lock.
class FillConverter {
 public:
  constexpr FillConverter(const char* to, const char* from) : to_(to), from_(from) {}
  ~FillConverter() {
    if (open_) iconv_close(cd_);
    open_ = false;
    unloaded_ = true;
  }
  FillConverter(const FillConverter&) = delete;
  FillConverter& operator=(const FillConverter&) = delete;

  // False when it cannot be opened.
  bool Open() {
    if (!open_ && !unloaded_) {
      cd_ = iconv_open(to_, from_);
      open_ = cd_ != reinterpret_cast<iconv_t>(-1);
    }
    return open_;
  }

  struct Result {
    bool stopped = false;  // the call returned -1
    int error = 0;         // its errno
    std::size_t consumed = 0;
    std::size_t produced = 0;
  };

  // One iconv call from the initial state.
  Result Convert(const unsigned char* in, std::size_t in_size, unsigned char* out,
                 std::size_t out_size) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    std::size_t src_left = in_size;
    std::size_t dst_left = out_size;
    Result r;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
      r.stopped = true;
      r.error = errno;
    }
    r.consumed = in_size - src_left;
    r.produced = out_size - dst_left;
    return r;
  }

 private:
  const char* to_;
  const char* from_;
  iconv_t cd_ = nullptr;
  bool open_ = false;
  bool unloaded_ = false;  // closed for good
};

constinit FillConverter g_decoder(kUtf16, kGbk);
constinit FillConverter g_encoder(kGbkSkippingMissing, kUtf16);

char16_t UnitAt(const unsigned char* le) { return static_cast<char16_t>(le[0] | (le[1] << 8)); }

}  // namespace

GbkTables& GbkTables::Get() {
  static NoDestructor<GbkTables> tables;
  return *tables.get();
}

GbkTables::GbkTables() {
  std::lock_guard<std::mutex> lock(fill_mutex_);
  usable_ = FillBytes();
}

template <typename Fill>
bool GbkTables::Ensure(std::atomic<uint8_t>& state, Fill fill) {
  uint8_t now = state.load(std::memory_order_acquire);
  if (now == kEmpty) {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    now = state.load(std::memory_order_relaxed);
    if (now == kEmpty) {
      now = fill() ? kFilled : kMissing;
      state.store(now, std::memory_order_release);
    }
  }
  return now == kFilled;
}

const char16_t* GbkTables::FirstCharactersAfter(unsigned char lead) {
  if (lead < kFirstLead) return nullptr;
  const unsigned row = lead - kFirstLead;
  if (!Ensure(pair_state_[row], [&] { return FillCharactersAfter(lead); })) return nullptr;
  return pair_char_[row];
}

const uint16_t* GbkTables::FirstGbkOfBlock(char16_t unit) {
  const unsigned block = unit >> 8;
  if (!Ensure(block_state_[block], [&] { return FillGbkOfBlock(block); })) return nullptr;
  return gbk_of_[block];
}

// Every byte alone: a character, the start of a longer one (the converter
// wants more input) or nothing.
bool GbkTables::FillBytes() {
  if (!g_decoder.Open()) return false;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char in = static_cast<unsigned char>(b);
    unsigned char out[8];
    const FillConverter::Result r = g_decoder.Convert(&in, 1, out, sizeof out);
    if (!r.stopped) {
      if (r.consumed != 1 || r.produced != 2) return false;
      byte_kind_[b] = ByteKind::kCharacter;
      byte_char_[b] = UnitAt(out);
    } else if (r.error == EINVAL && r.produced == 0) {
      if (b < kFirstLead) return false;
      byte_kind_[b] = ByteKind::kLead;
    } else if (r.error == EILSEQ && r.produced == 0) {
      byte_kind_[b] = ByteKind::kInvalid;
    } else {
      return false;
    }
  }
  return true;
}

// The lead byte with every byte after it, 256 pairs in one input; the
// converter stops at each pair that is no character, which is skipped.
// Anything but two bytes in and one code unit out for every pair means a
// mapping the table cannot hold.
bool GbkTables::FillCharactersAfter(unsigned lead) {
  if (byte_kind_[lead] != ByteKind::kLead || !g_decoder.Open()) return false;
  unsigned char in[512];
  unsigned char out[1024];
  for (unsigned trail = 0; trail < 256; ++trail) {
    in[2 * trail] = static_cast<unsigned char>(lead);
    in[2 * trail + 1] = static_cast<unsigned char>(trail);
  }
  char16_t* row = pair_char_[lead - kFirstLead];
  std::size_t pos = 0;
  while (pos < sizeof in) {
    const FillConverter::Result r = g_decoder.Convert(in + pos, sizeof in - pos, out, sizeof out);
    if (r.consumed % 2 != 0 || r.produced != r.consumed) return false;
    for (std::size_t k = 0; k < r.consumed; k += 2) {
      const char16_t unit = UnitAt(out + k);
      if (unit == 0) return false;
      row[in[pos + k + 1]] = unit;
    }
    pos += r.consumed;
    if (!r.stopped) break;
    if (r.error != EILSEQ) return false;
    pos += 2;  // no character: stays 0
  }
  return true;
}

// The block's code units, each followed by a separator, in one input; the
// output between two separators is that unit's GBK, empty when GBK lacks
// it.
bool GbkTables::FillGbkOfBlock(unsigned block) {
  const unsigned first = block == 0 ? 0x80 : block << 8;
  if (IsSurrogate(first) || !g_encoder.Open()) return false;
  unsigned char in[256 * 4];
  unsigned char out[256 * 4];
  std::size_t size = 0;
  for (unsigned unit = first; unit < (block + 1) << 8; ++unit) {
    in[size++] = static_cast<unsigned char>(unit & 0xFF);
    in[size++] = static_cast<unsigned char>(unit >> 8);
    in[size++] = kSeparator;
    in[size++] = 0;
  }
  std::size_t pos = 0;
  std::size_t written = 0;
  while (pos < size) {
    const FillConverter::Result r =
        g_encoder.Convert(in + pos, size - pos, out + written, sizeof out - written);
    pos += r.consumed;
    written += r.produced;
    // With skipping, the converter ends with EILSEQ once it left something out.
    if (r.stopped && (r.error != EILSEQ || r.consumed == 0) && pos < size) return false;
  }

  uint16_t* gbk_of = gbk_of_[block];
  std::size_t start = 0;
  unsigned unit = first;
  for (std::size_t i = 0; i < written; ++i) {
    if (out[i] != kSeparator) continue;
    if (unit >= (block + 1) << 8) return false;
    const std::size_t length = i - start;
    uint16_t gbk = 0;
    if (length == 1) {
      gbk = out[start];
      if (gbk == 0) return false;
    } else if (length == 2) {
      if (out[start] == 0) return false;
      gbk = static_cast<uint16_t>(out[start] << 8 | out[start + 1]);
    } else if (length != 0) {
      return false;
    }
    gbk_of[unit++ & 0xFF] = gbk;
    start = i + 1;
  }
  return unit == (block + 1) << 8 && start == written;
}

}  // namespace spmorv
