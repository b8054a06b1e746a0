// The encoding of uplink passwords for the recorded message content.
//
// Default tables (fixed forever: other components compare encoded
// passwords with them):
//   pad            "[9K!~#^#?t4]"
//   shift[r][k]    (r + 2k) mod 3         r = 0..12, k = 1..39
//   exchange[0][k] 40 - k                 k = 1..19: swaps k with 39..21
//   exchange[1][k] 19 + k for odd k, else 0: swaps 1-20, 3-22, ..., 19-38
//
// Settings that replace them (each ignored as a whole when malformed):
//   MORV_PASSWORD_PAD       exactly 12 bytes
//   MORV_PASSWORD_SHIFT     507 digits 0-2, row r = 0 first, blanks and
//                           commas between them ignored
//   MORV_PASSWORD_EXCHANGE  38 numbers separated by commas, row p = 0
//                           first, each 0 or 20..39
#include <cstdlib>
#include <string>
#include <vector>

#include "common/encrypt.h"
#include "platform/no_destructor.h"

namespace spmorv {
namespace {

constexpr char kBase34Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWX";

PasswordTables BuildDefaults() {
  PasswordTables t;
  t.pad = "[9K!~#^#?t4]";
  for (int r = 0; r < 13; ++r)
    for (int k = 1; k <= 39; ++k) t.shift[r][k - 1] = static_cast<uint8_t>((r + 2 * k) % 3);
  for (int k = 1; k <= 19; ++k) {
    t.exchange[0][k - 1] = static_cast<uint8_t>(40 - k);
    t.exchange[1][k - 1] = static_cast<uint8_t>(k % 2 == 1 ? 19 + k : 0);
  }
  return t;
}

bool ParseShift(const std::string& text, PasswordTables* t) {
  std::vector<uint8_t> digits;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t') continue;
    if (c < '0' || c > '2') return false;
    digits.push_back(static_cast<uint8_t>(c - '0'));
  }
  if (digits.size() != 13 * 39) return false;
  for (int r = 0; r < 13; ++r)
    for (int k = 0; k < 39; ++k) t->shift[r][k] = digits[static_cast<std::size_t>(r * 39 + k)];
  return true;
}

bool ParseExchange(const std::string& text, PasswordTables* t) {
  std::vector<uint8_t> values;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(pos, comma - pos);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item.empty() || item.size() > 2) return false;
    int v = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v != 0 && (v < 20 || v > 39)) return false;
    values.push_back(static_cast<uint8_t>(v));
    pos = comma + 1;
  }
  if (values.size() != 2 * 19) return false;
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 19; ++k) t->exchange[p][k] = values[static_cast<std::size_t>(p * 19 + k)];
  return true;
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

const PasswordTables& PasswordTables::Defaults() {
  static NoDestructor<PasswordTables> defaults(BuildDefaults());
  return *defaults.get();
}

PasswordTables PasswordTables::Configured() {
  PasswordTables t = Defaults();
  if (const char* pad = Env("MORV_PASSWORD_PAD"); pad != nullptr && std::string(pad).size() == 12)
    t.pad = pad;
  if (const char* shift = Env("MORV_PASSWORD_SHIFT")) {
    PasswordTables candidate = t;
    if (ParseShift(shift, &candidate)) t.shift = candidate.shift;
  }
  if (const char* exchange = Env("MORV_PASSWORD_EXCHANGE")) {
    PasswordTables candidate = t;
    if (ParseExchange(exchange, &candidate)) t.exchange = candidate.exchange;
  }
  return t;
}

std::string TEncrypt::IntToBase34(uint32_t v) {
  v %= 34u * 34u * 34u * 34u;
  std::string out(4, '0');
  out[0] = kBase34Digits[v / 39304];
  out[1] = kBase34Digits[(v % 39304) / 1156];
  out[2] = kBase34Digits[(v % 1156) / 34];
  out[3] = kBase34Digits[v % 34];
  return out;
}

std::string TEncrypt::EncryptPassword(std::string_view password, const PasswordTables& tables) {
  // The data: the length in upper-case hexadecimal, the password, the pad;
  // the first 13 bytes of that.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string length_hex;
  for (std::size_t n = password.size(); ; n /= 16) {
    length_hex.insert(length_hex.begin(), kHex[n % 16]);
    if (n < 16) break;
  }
  std::string data = length_hex;
  data.append(password.substr(0, 13));
  data.append(tables.pad);
  data.resize(13, '\0');  // a pad shorter than 12 cannot come from the tables

  unsigned sum = 0;
  for (char c : data) sum += static_cast<unsigned char>(c);
  const unsigned r = sum % 13;
  const unsigned p = sum % 2;

  std::string body;
  body.reserve(39);
  for (char c : data) {
    const unsigned b = static_cast<unsigned char>(c);
    body.append(IntToBase34(65025u - b * b).substr(1));
  }
  for (int k = 0; k < 39; ++k)
    body[static_cast<std::size_t>(k)] =
        static_cast<char>(body[static_cast<std::size_t>(k)] + tables.shift[r][static_cast<std::size_t>(k)]);
  for (int k = 1; k <= 19; ++k) {
    const unsigned j = tables.exchange[p][static_cast<std::size_t>(k - 1)];
    if (j > 0) std::swap(body[static_cast<std::size_t>(k - 1)], body[j - 1]);
  }
  return std::string(1, static_cast<char>(65 + 13 * p + r)) + body;
}

}  // namespace spmorv
