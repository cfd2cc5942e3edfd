/*
 * Checks exact reading, adding and writing through the public functions, mostly by comparing the
 * text written at the end. Fixed tables cover rounding ties, the wholeness flag, the limits of the
 * capacity and means. A random test then compares long columns of amounts with a second
 * implementation that works on decimal digit strings and shares no arithmetic with the code under
 * test.
 */
#include "compaction/exact_decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kelvorin {
namespace {

// Reads and adds the texts in order, then writes the total. Each text must be readable and each
// partial sum within the capacity; the wholeness flag is ignored, which lets texts such as 12abc
// take part.
std::string total_of(const std::vector<std::string>& texts) {
  ExactDecimal total;
  for (const std::string& text : texts) {
    ExactDecimal value;
    bool whole = false;
    EXPECT_EQ(read_exact(text, value, whole), ExactRead::kOk) << text;
    EXPECT_TRUE(add_exact(total, value)) << text;
  }
  std::string out;
  append_exact(out, total);
  return out;
}

TEST(ExactDecimalTest, SumsWrittenRoundedHalfToEven) {
  // 0.0000005, 0.0000015 and 0.0000025 are exact ties and go to 0, 2 and 2 millionths;
  // 0.00000250000001 is just past a tie and goes to 3. The 24 nines with 18 decimals show that
  // rounding on output may give 25 integer digits, although a stored total may not reach 10^24.
  // The texts with many zeros show that only non-zero digits count against the capacity.
  const struct {
    std::vector<std::string> texts;
    const char* total;
  } cases[] = {
      {{"0.1", "0.2"}, "0.300000"},
      {{"0.0000005"}, "0.000000"},
      {{"0.0000015"}, "0.000002"},
      {{"0.0000025"}, "0.000002"},
      {{"0.00000250000001"}, "0.000003"},
      {{"-0.0000005"}, "-0.000000"},
      {{"-0.0000015"}, "-0.000002"},
      {{"-1.5", "0.25"}, "-1.250000"},
      {{"-0"}, "0.000000"},
      {{""}, "0.000000"},
      {{"abc"}, "0.000000"},
      {{"12abc"}, "12.000000"},
      {{" +3.5e2x"}, "350.000000"},
      {{"1e-18"}, "0.000000"},
      {{"9.9999995"}, "10.000000"},
      {{"1.5E+3", "-2e0"}, "1498.000000"},
      {{"0000000000000000000000000000012.5"}, "12.500000"},
      {{"1.000000000000000000000000"}, "1.000000"},
      {{"999999999999999999999999.999999999999999999"}, "1000000000000000000000000.000000"},
      {{"123456789012345678901234", "-123456789012345678901234"}, "0.000000"},
      {{"0e999999999999999"}, "0.000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(total_of(c.texts), c.total) << c.texts.front();
  }
}

TEST(ExactDecimalTest, WholeAndFailures) {
  // Wholeness is reported for failures too: 1e24 is a complete number although it cannot be held,
  // while -NANx has text left over. The longest exponent would overflow 64 bits if its digits were
  // all added up.
  const struct {
    const char* text;
    ExactRead read;
    bool whole;
  } cases[] = {
      {"", ExactRead::kOk, true},
      {"12.5", ExactRead::kOk, true},
      {"-1e3", ExactRead::kOk, true},
      {".5", ExactRead::kOk, true},
      {"5.", ExactRead::kOk, true},
      {"12abc", ExactRead::kOk, false},
      {"1e", ExactRead::kOk, false},
      {" 1", ExactRead::kOk, false},
      {".", ExactRead::kOk, false},
      {"+INF", ExactRead::kNoExactValue, true},
      {"-NAN", ExactRead::kNoExactValue, true},
      {"-NANx", ExactRead::kNoExactValue, false},
      {"1000000000000000000000000", ExactRead::kBeyondCapacity, true},
      {"1e24", ExactRead::kBeyondCapacity, true},
      {"0.0000000000000000001", ExactRead::kBeyondCapacity, true},
      {"1e-19", ExactRead::kBeyondCapacity, true},
      {"1e999999999999999999999", ExactRead::kBeyondCapacity, true},
  };
  for (const auto& c : cases) {
    ExactDecimal value;
    // Starts as the opposite of the expected value, so a read that left the flag unset would fail
    // the row.
    bool whole = !c.whole;
    EXPECT_EQ(read_exact(c.text, value, whole), c.read) << c.text;
    EXPECT_EQ(whole, c.whole) << c.text;
  }
}

TEST(ExactDecimalTest, TotalsBeyondTheCapacityAreRefused) {
  ExactDecimal total;
  ExactDecimal value;
  bool whole = false;
  ASSERT_EQ(read_exact("999999999999999999999999.5", value, whole), ExactRead::kOk);
  EXPECT_TRUE(add_exact(total, value));
  ASSERT_EQ(read_exact("0.5", value, whole), ExactRead::kOk);
  // The sum would be exactly 10^24, the first magnitude refused.
  EXPECT_FALSE(add_exact(total, value));
  std::string out;
  append_exact(out, total);
  EXPECT_EQ(out, "999999999999999999999999.500000");  // unchanged
  total = {};
  ASSERT_EQ(read_exact("-999999999999999999999999.5", value, whole), ExactRead::kOk);
  // Stored as -10^24 units with a fraction of 0.5, the lowest unit count there can be; the next
  // -0.5 would make the fraction 0 and the value exactly -10^24.
  EXPECT_TRUE(add_exact(total, value));
  ASSERT_EQ(read_exact("-0.5", value, whole), ExactRead::kOk);
  EXPECT_FALSE(add_exact(total, value));
}

TEST(ExactDecimalTest, MeansRoundedHalfToEven) {
  // Half of 0.000001 is a tie that goes down to 0, and half of 0.000003 is a tie at 1.5 millionths
  // that goes up to 2. The last row takes the largest 64-bit count, where the remainder scaled by
  // 10^18 is at its widest.
  const struct {
    const char* total;
    std::int64_t count;
    const char* mean;
  } cases[] = {
      {"10", 4, "2.500000"},
      {"1", 3, "0.333333"},
      {"2", 3, "0.666667"},
      {"-2", 3, "-0.666667"},
      {"0.000001", 2, "0.000000"},
      {"0.000003", 2, "0.000002"},
      {"-0.000001", 2, "-0.000000"},
      {"999999999999999999999999", 7, "142857142857142857142857.000000"},
      {"7", 9223372036854775807, "0.000000"},
  };
  for (const auto& c : cases) {
    ExactDecimal total;
    bool whole = false;
    ASSERT_EQ(read_exact(c.total, total, whole), ExactRead::kOk);
    std::string out;
    append_exact_mean(out, total, c.count);
    EXPECT_EQ(out, c.mean) << c.total << " / " << c.count;
  }
}

// A plain reference: texts of the form [-]digits.dd summed as integers of
// cents in decimal strings, digit by digit, then written with six decimals.
std::string reference_cents_total(const std::vector<std::string>& texts) {
  // Positive and negative cents kept apart as big decimal digit strings.
  auto add = [](std::string& a, const std::string& b) {  // a += b, little-endian digits
    int carry = 0;
    // Goes on while a carry is left, so "9" + "1" grows to "01", which is 10 with the lowest digit
    // first.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
      if (i == a.size()) a.push_back('0');
      const int d = (a[i] - '0') + (i < b.size() ? b[i] - '0' : 0) + carry;
      a[i] = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
  };
  auto less = [](const std::string& a, const std::string& b) {  // little-endian, no leading zeros
    // Length decides only because both strings were trimmed; an untrimmed zero at the end would
    // make a small number look larger.
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = a.size(); i-- > 0;) {
      if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
  };
  auto trim = [](std::string& a) {
    while (a.size() > 1 && a.back() == '0') a.pop_back();
  };
  auto subtract = [](std::string a, const std::string& b) {  // a - b, a >= b
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      int d = (a[i] - '0') - (i < b.size() ? b[i] - '0' : 0) - borrow;
      borrow = d < 0;
      if (d < 0) d += 10;
      a[i] = static_cast<char>('0' + d);
    }
    return a;
  };
  std::string plus = "0";
  std::string minus = "0";
  for (const std::string& text : texts) {
    std::string digits;
    for (const char c : text) {
      // Dropping the point turns 12.34 into 1234 cents, which holds only for texts with exactly
      // two decimals.
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    std::string reversed(digits.rbegin(), digits.rend());
    add(text[0] == '-' ? minus : plus, reversed);
  }
  trim(plus);
  trim(minus);
  // The smaller sum is always taken from the larger, because subtract cannot go below zero.
  const bool negative = less(plus, minus);
  std::string cents = negative ? subtract(minus, plus) : subtract(plus, minus);
  trim(cents);
  while (cents.size() < 3) cents.push_back('0');
  // 5 cents are padded to "500", lowest digit first, and written as 0.05. A total of zero gets no
  // minus sign, as an exact zero has none either.
  std::string out = negative && cents != "000" ? "-" : "";
  for (std::size_t i = cents.size(); i-- > 2;) out.push_back(cents[i]);
  out += ".";
  out.push_back(cents[1]);
  out.push_back(cents[0]);
  return out + "0000";
}

TEST(ExactDecimalTest, RandomMoneyColumnsMatchAPlainReference) {
  // The constant seed gives the same columns on each run, so a failure can be repeated.
  std::mt19937_64 random(20261214);
  for (const int lines : {1, 10, 300000}) {
    std::vector<std::string> texts;
    for (int i = 0; i < lines; ++i) {
      // Every 97th amount, starting with the first, may reach almost 10^17 cents; the others stay
      // below 10^7. The mix makes large and small amounts meet in one total.
      const std::uint64_t cents = random() % (i % 97 == 0 ? 100000000000000000ULL : 10000000ULL);
      std::string text = (random() % 3 == 0 ? "-" : "") + std::to_string(cents / 100) + ".";
      text += static_cast<char>('0' + cents / 10 % 10);
      text += static_cast<char>('0' + cents % 10);
      texts.push_back(text);
    }
    EXPECT_EQ(total_of(texts), reference_cents_total(texts)) << lines;
  }
}

}  // namespace
}  // namespace kelvorin
