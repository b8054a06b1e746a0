#include "platform/gbk_tables.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/no_destructor.h"

namespace spmorv {
namespace {

constexpr char kGbk[] = "CP936";
constexpr char kUtf16[] = "UTF-16LE";
// Characters GBK lacks are left out of the output instead of stopping the
// conversion, so one call reads the whole plane.
constexpr char kGbkSkippingMissing[] = "CP936//IGNORE";
constexpr unsigned char kSeparator = '\n';  // never a byte of a two-byte GBK character

constexpr bool IsSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// An open converter, closed when it goes out of scope.
class OpenConverter {
 public:
  OpenConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~OpenConverter() {
    if (ok()) iconv_close(cd_);
  }
  OpenConverter(const OpenConverter&) = delete;
  OpenConverter& operator=(const OpenConverter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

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
  iconv_t cd_;
};

char16_t UnitAt(const unsigned char* le) { return static_cast<char16_t>(le[0] | (le[1] << 8)); }

}  // namespace

const GbkTables& GbkTables::Get() {
  static NoDestructor<GbkTables> tables;
  return *tables.get();
}

GbkTables::GbkTables() { usable_ = FillBytes() && FillPairs() && FillUnits(); }

// Every byte alone: a character, the start of a longer one (the converter
// wants more input) or nothing.
bool GbkTables::FillBytes() {
  OpenConverter conv(kUtf16, kGbk);
  if (!conv.ok()) return false;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char in = static_cast<unsigned char>(b);
    unsigned char out[8];
    const OpenConverter::Result r = conv.Convert(&in, 1, out, sizeof out);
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

// Every lead byte with every byte after it, 256 pairs in one input; the
// converter stops at each pair that is no character, which is skipped.
// Anything but two bytes in and one code unit out for every pair means a
// mapping the tables cannot hold.
bool GbkTables::FillPairs() {
  OpenConverter conv(kUtf16, kGbk);
  if (!conv.ok()) return false;
  unsigned char in[512];
  unsigned char out[1024];
  for (unsigned lead = kFirstLead; lead < 256; ++lead) {
    if (byte_kind_[lead] != ByteKind::kLead) continue;
    for (unsigned trail = 0; trail < 256; ++trail) {
      in[2 * trail] = static_cast<unsigned char>(lead);
      in[2 * trail + 1] = static_cast<unsigned char>(trail);
    }
    std::size_t pos = 0;
    while (pos < sizeof in) {
      const OpenConverter::Result r = conv.Convert(in + pos, sizeof in - pos, out, sizeof out);
      if (r.consumed % 2 != 0 || r.produced != r.consumed) return false;
      for (std::size_t k = 0; k < r.consumed; k += 2) {
        const char16_t unit = UnitAt(out + k);
        if (unit == 0) return false;
        pair_char_[lead - kFirstLead][in[pos + k + 1]] = unit;
      }
      pos += r.consumed;
      if (!r.stopped) break;
      if (r.error != EILSEQ) return false;
      pos += 2;  // no character: stays 0
    }
  }
  return true;
}

// Every code unit from 0x80 up that is no surrogate, each followed by a
// separator, in one input; the output between two separators is that
// unit's GBK, empty when GBK lacks it.
bool GbkTables::FillUnits() {
  OpenConverter conv(kGbkSkippingMissing, kUtf16);
  if (!conv.ok()) return false;
  std::vector<unsigned char> in;
  std::size_t units = 0;
  for (unsigned unit = 0x80; unit < 0x10000; ++unit) {
    if (IsSurrogate(unit)) continue;
    in.insert(in.end(), {static_cast<unsigned char>(unit & 0xFF),
                         static_cast<unsigned char>(unit >> 8), kSeparator, 0});
    ++units;
  }
  std::vector<unsigned char> out(units * 4);
  std::size_t pos = 0;
  std::size_t written = 0;
  while (pos < in.size()) {
    const OpenConverter::Result r =
        conv.Convert(in.data() + pos, in.size() - pos, out.data() + written, out.size() - written);
    pos += r.consumed;
    written += r.produced;
    // With skipping, the converter ends with EILSEQ once it left something out.
    if (r.stopped && (r.error != EILSEQ || r.consumed == 0) && pos < in.size()) return false;
  }

  std::size_t start = 0;
  unsigned unit = 0x80;
  for (std::size_t i = 0; i < written; ++i) {
    if (out[i] != kSeparator) continue;
    while (IsSurrogate(unit)) ++unit;
    if (unit >= 0x10000) return false;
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
    gbk_of_[unit++] = gbk;
    start = i + 1;
  }
  return unit == 0x10000 && start == written;
}

}  // namespace spmorv
