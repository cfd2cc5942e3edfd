/*
 * Checks the integer parser with one table of texts it accepts and one of texts it refuses, each
 * also run through a wrapper, StrToInt for the first and StrToIntDef for the second. A last test
 * checks the message of the exception.
 */
#include "ui/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "ui/exceptions.h"

namespace kelvorin {
namespace {

// "0010" shows that a leading zero does not mean octal. The entries at INT32_MAX and INT32_MIN are
// the last values inside the range, in decimal and in hex.
TEST(ParseInteger, AcceptsBlanksSignDecimalAndHex) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"   42", 42},
      {"+7", 7},
      {"-7", -7},
      {"0010", 10},
      {"$1F", 31},
      {"x1f", 31},
      {"X10", 16},
      {"0x10", 16},
      {"0X7fffffff", INT32_MAX},
      {"-0x10", -16},
      {" -$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_integer(c.text), c.value) << c.text;
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  }
}

// The hex entries "$80000000" and "$FFFFFFFF" must be refused, not wrapped to negative numbers.
// The last entry is too large even for 64 bits and so relies on the clamp in the parser.
TEST(ParseInteger, RefusesEverythingElse) {
  const char* const cases[] = {"",
                               " ",
                               "2 ",
                               "abc",
                               "+",
                               "-",
                               "$",
                               "x",
                               "0x",
                               "- 5",
                               "+-1",
                               "\t5",
                               "5x",
                               "1.0",
                               "1e3",
                               "0x1g",
                               "$ 1",
                               "2147483648",
                               "-2147483649",
                               "$80000000",
                               "$FFFFFFFF",
                               "99999999999999999999"};
  for (const char* text : cases) {
    EXPECT_EQ(parse_integer(text), std::nullopt) << text;
    // The fallback -5 is the value of no entry, though "- 5" comes close: a blank after the sign
    // must not be skipped.
    EXPECT_EQ(StrToIntDef(text, -5), -5) << text;
  }
}

TEST(StrToInt, RaisesConvertErrorNamingTheText) {
  try {
    StrToInt("2 ");
    // Reached only when StrToInt returns; without it a missing exception would let the test pass.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'2 ' は整数ではありません");
  }
}

}  // namespace
}  // namespace kelvorin
