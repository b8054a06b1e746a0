// Connection-string scrambling: unscrambling undoes scrambling for every
// text without NUL, 0xFF and key bytes (every GBK text under the default
// key), under any key; the scrambled text never ends in a blank; with the
// default key scrambled ASCII holds no byte below 0x80 (no blank, quote,
// '=', ';', CR or LF). A key byte is written as 'A' and does not survive;
// under a key other than the default a text whose last byte is 0xFF XOR
// key is the documented exception.
//
// The stored value of MORV.ini gives back every text under every key, reads
// back whole from an INI line unless it is too long, and is the plain
// scramble whenever that would have read back whole and unscrambled to the
// text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/encrypt.h"
#include "fuzz_support.h"
#include "platform/profile_ini.h"

using spmorv::TEncrypt;
using spmorv::fuzz::Check;
using spmorv::fuzz::Escaped;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t key = data[0] == 0 ? spmorv::kDefaultScrambleKey : data[0];
  const std::string_view plain(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string scrambled = TEncrypt::ScrambleConnStr(plain, key);
  Check(scrambled.size() == plain.size(), "scrambling changed the length");

  const std::string stored = TEncrypt::EncodeConnStrValue(plain, key);
  const std::string key_text = "key " + std::to_string(key) + ": ";
  Check(TEncrypt::DecodeConnStrValue(stored, key) == plain, "a stored value does not give the text back",
        key_text + Escaped(plain) + " -> " + Escaped(stored));
  Check(stored.size() > spmorv::IniDocument::kMaxValueLength || spmorv::IniDocument::ReadsBackIntact(stored),
        "a stored value does not read back whole", key_text + Escaped(stored));
  const bool plain_fits = scrambled.find('\r') == std::string::npos &&
                          spmorv::IniDocument::ReadsBackIntact(scrambled) &&
                          TEncrypt::UnscrambleConnStr(scrambled, key) == plain &&
                          scrambled.find(static_cast<char>(TEncrypt::ConnStrEscapeByte(key))) == std::string::npos;
  if (plain_fits) Check(stored == scrambled, "a text the scramble holds is stored otherwise", key_text + Escaped(plain));
  Check(scrambled.empty() || scrambled.back() != ' ', "a scrambled text ends in a blank", Escaped(plain));

  bool in_domain = true, ascii = true;
  for (unsigned char c : plain) {
    in_domain = in_domain && c != 0x00 && c != 0xFF && c != key;
    ascii = ascii && c < 0x80;
  }
  if (key != 0xFF && !plain.empty() && static_cast<uint8_t>(plain.back()) == (0xFF ^ key))
    in_domain = false;
  if (!in_domain) return 0;

  const std::string back = TEncrypt::UnscrambleConnStr(scrambled, key);
  Check(back == plain, "unscrambling does not undo scrambling",
        "key " + std::to_string(key) + ": " + Escaped(plain) + " -> " + Escaped(back));

  if (key == spmorv::kDefaultScrambleKey && ascii)
    for (unsigned char c : scrambled) Check(c >= 0x80, "scrambled ASCII holds a byte below 0x80", Escaped(plain));
  return 0;
}
