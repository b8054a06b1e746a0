// ASCII case helpers for identifiers (names of fields, parameters,
// procedures and engines) and error texts; bytes outside A-Z and a-z (GBK
// bytes among them) never change.
#ifndef SPMORV_DB_ASCII_H_
#define SPMORV_DB_ASCII_H_

#include <string>
#include <string_view>

namespace spmorv {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

inline std::string AsciiLowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace spmorv

#endif  // SPMORV_DB_ASCII_H_
