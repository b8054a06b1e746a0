#include "common/encrypt.h"

#include <cerrno>
#include <cstdlib>

namespace spmorv {

const char kScrambleKeyVariable[] = "MORV_SCRAMBLE_KEY";

std::string TEncrypt::ScrambleConnStr(std::string_view plain, uint8_t key) {
  const unsigned char blank_source = static_cast<unsigned char>(0x20 ^ key);
  std::string out;
  out.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(plain[i]);
    const bool last = i + 1 == plain.size();
    unsigned char o;
    if (c == key) {
      o = 'A';
    } else if (last && c == blank_source) {
      o = 0xFF;
    } else if (last && c == 0xFF) {
      o = blank_source;
    } else {
      o = static_cast<unsigned char>(c ^ key);
    }
    out.push_back(static_cast<char>(o));
  }
  return out;
}

std::string TEncrypt::UnscrambleConnStr(std::string_view scrambled, uint8_t key) {
  const unsigned char blank_source = static_cast<unsigned char>(0x20 ^ key);
  std::string out;
  out.reserve(scrambled.size());
  for (std::size_t i = 0; i < scrambled.size(); ++i) {
    const unsigned char s = static_cast<unsigned char>(scrambled[i]);
    const bool last = i + 1 == scrambled.size();
    unsigned char o;
    if (last && s == 0xFF) {
      o = blank_source;
    } else if (last && s == blank_source) {
      o = ' ';  // a last blank was written as blank_source
    } else if (s == key) {
      o = 'A';  // only a hand-edited file holds it: scrambling never writes it
    } else {
      o = static_cast<unsigned char>(s ^ key);
    }
    out.push_back(static_cast<char>(o));
  }
  return out;
}

uint8_t TEncrypt::ConfiguredScrambleKey() {
  const char* v = std::getenv(kScrambleKeyVariable);
  if (v == nullptr || *v == '\0') return kDefaultScrambleKey;
  errno = 0;
  char* end = nullptr;
  const long k = std::strtol(v, &end, 0);
  if (errno != 0 || end == v || *end != '\0' || k < 1 || k > 255) return kDefaultScrambleKey;
  return static_cast<uint8_t>(k);
}

}  // namespace spmorv
