#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/encrypt.h"

namespace spmorv {
namespace {

// Expected values worked out independently of this code from the encoding
// rules and the default tables.
TEST(PasswordEncodingTest, MatchesHandComputedValues) {
  const struct {
    std::string password;
    std::string encoded;
  } cases[] = {
      {"123456", "AG7NJI:GBN2EJWFLW3HPPLUSLXVL01MX3MU6MPPL"},          // r 0, p 0
      {"abcdef", "CI6MLH9IAM4DIYEKY2GJ8EIEEFKE:QE3WES3FROK"},          // r 2
      {"000000", "S8OGLYRE8IL4RA89LLR6KRR28KLYRD8MLIRH8MLI"},          // p 1: lead 65+13+5
      {"", "I6QFZUKRKBSRJI6MNKFI6MLH9IAM4DIYEKY2GR8L"},                // pad alone
      {"\xc3\xdc\xc2\xeb" "12", "KH8LKJ8HCL3FHXGJX4FY4KV7K9I8KPNYEE5ENQQJ"},  // GBK bytes
      {"0123456789AB", "VRCKLRRL5KL;ZE0JK:ZGJWIO8KLKWI2KLY2KUJKF"},    // whole, no pad
      {"0123456789ABCDEF", "YU5KLWRO8KLKWI2KLY2KLZWR8KLRRL5KL;ZE0JK:"},  // "10" + 11
  };
  for (const auto& c : cases) {
    const std::string e = TEncrypt::EncryptPassword(c.password, PasswordTables::Defaults());
    EXPECT_EQ(e, c.encoded) << c.password;
    EXPECT_EQ(e.size(), 40u);
    EXPECT_TRUE(e[0] >= 'A' && e[0] <= 'Z');
  }
}

TEST(PasswordEncodingTest, Base34Digits) {
  EXPECT_EQ(TEncrypt::IntToBase34(0), "0000");
  EXPECT_EQ(TEncrypt::IntToBase34(34), "0010");
  EXPECT_EQ(TEncrypt::IntToBase34(1156), "0100");
  EXPECT_EQ(TEncrypt::IntToBase34(65025), "1M8H");
  EXPECT_EQ(TEncrypt::IntToBase34(34 * 34 * 34 * 34 - 1), "XXXX");
}

TEST(PasswordEncodingTest, DataWithEqualSumsModulo26ShareLeadShiftAndExchange) {
  // "123456" and "123465" have the same byte sum, so the same lead letter;
  // their bodies differ only where their bytes differ.
  const auto a = TEncrypt::EncryptPassword("123456", PasswordTables::Defaults());
  const auto b = TEncrypt::EncryptPassword("123465", PasswordTables::Defaults());
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a, b);
}

TEST(PasswordEncodingTest, SettingsReplaceTheTablesOnlyWhenWellFormed) {
  setenv("MORV_PASSWORD_PAD", "short", 1);
  setenv("MORV_PASSWORD_SHIFT", std::string(13 * 39, '0').c_str(), 1);
  setenv("MORV_PASSWORD_EXCHANGE", "0,0,0", 1);
  const PasswordTables t = PasswordTables::Configured();
  unsetenv("MORV_PASSWORD_PAD");
  unsetenv("MORV_PASSWORD_SHIFT");
  unsetenv("MORV_PASSWORD_EXCHANGE");
  EXPECT_EQ(t.pad, PasswordTables::Defaults().pad);
  for (const auto& row : t.shift)
    for (uint8_t v : row) EXPECT_EQ(v, 0);
  EXPECT_EQ(t.exchange, PasswordTables::Defaults().exchange);
  // With no shift and no exchange the body is the plain base-34 digits.
  const std::string e = TEncrypt::EncryptPassword("123456", [&] {
    PasswordTables plain = t;
    for (auto& row : plain.exchange) row.fill(0);
    return plain;
  }());
  EXPECT_EQ(e.substr(1, 3), TEncrypt::IntToBase34(65025 - '6' * '6').substr(1));
}

}  // namespace
}  // namespace spmorv
