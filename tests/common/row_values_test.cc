/*
 * Pins the strict reading of integers from text and the two ways of trimming, byte by byte.
 */
#include "common/row_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace spmorv {
namespace {

// A single sign and leading zeros are accepted; blanks, hex and fractions are not. Overflow gives
// no value: 9223372036854775808 is one past INT64_MAX, though its negative still fits.
TEST(RowValuesTest, DecimalIntegersAreStrict) {
  const struct {
    std::string text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << "'" << c.text << "'";
  EXPECT_EQ(ParseSerial("+12"), 12);
  // ParseSerial throws on malformed text, where ParseDecimal returns an empty optional.
  EXPECT_THROW(ParseSerial("+-12"), std::invalid_argument);
}

TEST(RowValuesTest, TrimsBlanksOrEveryControlByte) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("\t a \r\n"), "\t a \r\n");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimControl("\t a \r\n"), "a");
  // GBK bytes are above 0x7F and must survive, even where char is signed and they compare below a
  // blank.
  EXPECT_EQ(TrimControl("\x01\xb2\xe9\x20"), "\xb2\xe9");
}

}  // namespace
}  // namespace spmorv
