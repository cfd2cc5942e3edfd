/*
 * Checks the reading of a number at the start of a text: fixed cases first, then the signs of
 * not-a-number and zero, then agreement with the C library. The fixed cases cover exponents
 * without digits, values outside the double range and words that only count after a sign. The
 * random test compares bit patterns, which also tells the two zeros apart.
 */
#include "records/numbers/numeric_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelvorin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  std::string text;
  double expected;
};

TEST(NumericValue, TableOfTexts) {
  const std::vector<NumberCase> cases = {
      {"", 0},
      {"abc", 0},
      {"1e", 1},
      {"1e+", 1},
      {"1E-x", 1},
      {"12abc", 12},
      {"0x10", 0},
      {"-3.5e2", -350},
      {"+3.5E+2", 350},
      {".5", 0.5},
      {"5.", 5},
      {"-.25", -0.25},
      {".", 0},
      {"-", 0},
      {"+", 0},
      {"1.2.3", 1.2},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
      {"-1e-999", 0},
      {"0e999999999999999999", 0},
      {"0.000000000000000000001e-330", 0},
      {"1e99999999999999999999", kInf},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"+INF", kInf},
      {"-INF", -kInf},
      {"-INFINITY", -kInf},
      {"+INFx", kInf},
      {"INF", 0},
      {"inf", 0},
      {"+inf", 0},
      {"+Inf", 0},
      {"NAN", 0},
      {"nan", 0},
      {"+nan", 0},
      {"+IN", 0},
      {" \t\n\v\f\r7", 7},
      {"\t-7", -7},
      {"- 7", 0},
      {"1.5e3x", 1500},
      {"0.1", 0.1},
      {"123456789012345678", 123456789012345678.0},
      {"9007199254740993", 9007199254740992.0},  // rounds to even
      {"0.30000000000000004", 0.30000000000000004},
      {"00012", 12},
      {"1,5", 1},
      {std::string("3\0"
                   "5",
                   3),
       3},
      {"\x81\x40"
       "5",
       0},  // a full-width blank is no white space
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Equality is exact, without a tolerance, but -0.0 equals 0.0, so a row such as "-1e-999" does
    // not show the sign of its zero.
    EXPECT_EQ(numeric_value(c.text), c.expected);
  }
}

TEST(NumericValue, SignedNanKeepsItsSign) {
  const double plus = numeric_value("+NAN");
  const double minus = numeric_value("-NAN");
  const double trailing = numeric_value("-NANxyz");
  EXPECT_TRUE(std::isnan(plus));
  // A not-a-number equals nothing, itself included, so its sign has to be read with signbit.
  EXPECT_FALSE(std::signbit(plus));
  EXPECT_TRUE(std::isnan(minus));
  EXPECT_TRUE(std::signbit(minus));
  EXPECT_TRUE(std::isnan(trailing));
}

TEST(NumericValue, NegativeZeroKeepsItsSign) {
  EXPECT_TRUE(std::signbit(numeric_value("-0")));
  EXPECT_FALSE(std::signbit(numeric_value("0")));
}

TEST(NumericValue, SeventeenDigitValuesRoundTrip) {
  // Seventeen significant digits identify a double uniquely, so reading the printed text must
  // return the very same value.
  for (const double value :
       {0.1, 1.0 / 3.0, 2.718281828459045, 1e-300, 6.02214076e23, -123.45678901234567}) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    SCOPED_TRACE(text);
    EXPECT_EQ(numeric_value(text), value);
  }
}

// Short decimals take a quicker reading; it must agree with strtod bit for
// bit, around the 15-digit edge too.
TEST(NumericValue, ShortDecimalsAgreeWithStrtod) {
  // The fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::mt19937_64 random(5);
  for (int i = 0; i < 200'000; ++i) {
    std::string text;
    if (random() % 4 == 0) text += random() % 2 == 0 ? "-" : "+";
    const int digits = 1 + static_cast<int>(random() % 17);
    // `point` runs from 0 to digits + 1, but the loop reaches only digits - 1. With 3 digits, 0
    // gives ".ddd", 2 gives "dd.d", and 3 or 4 give no point.
    const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 2));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    // Both readings must stop at the x. Being the last byte, it cannot begin a hexadecimal number
    // for strtod, which would read "0x1" as 1.
    if (random() % 8 == 0) text += "x";
    SCOPED_TRACE(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    const double value = numeric_value(text);
    // ASSERT ends the test at the first mismatch instead of reporting up to 200,000 of them.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected));
  }
}

}  // namespace
}  // namespace kelvorin
