/*
 * Checks which texts ParseIniInteger turns into a 32-bit number and which it refuses with nullopt,
 * by walking one table.
 */
#include "config/ini_number.h"

#include <gtest/gtest.h>

namespace spmorv {
namespace {

TEST(IniNumberTest, ParsesDecimalAndHexOrRefuses) {
  const struct {
    const char* text;
    // Hex may fill all 32 bits, so 0xFFFFFFFF wraps to -1, while decimal 2147483648 is one past
    // INT32_MAX and gives nullopt.
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},           {"42", 42},          {"-7", -7},        {"+5", 5},
      {"0x10", 16},       {"0X1f", 31},        {"$10", 16},       {"-$10", -16},
      {"0x", std::nullopt},                   {"0", 0},          {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},             {"2147483648", std::nullopt},
      {"0xFFFFFFFF", -1}, {"0x000000010", 16}, {"0x100000000", std::nullopt},
      {"", std::nullopt}, {"abc", std::nullopt}, {"12a", std::nullopt},
      {"1.5", std::nullopt}, {"-", std::nullopt}, {"$", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace spmorv
