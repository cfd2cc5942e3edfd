#include "compaction/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelvorin {
namespace {

struct Row {
  double total;
  const char* text;
};

// Expected texts follow from the exact binary value of each double: the first
// 19 significant digits rounded to nearest (ties to even), zeros after them.
const Row kRows[] = {
    {0.0, "0.000000"},
    {-0.0, "-0.000000"},
    {12.0, "12.000000"},
    {3.5, "3.500000"},
    {-3.5, "-3.500000"},
    {0.0078125, "0.007812"},  // exact tie, rounds down to the even digit
    {0.0234375, "0.023438"},  // exact tie, rounds up to the even digit
    {-0.0000001, "-0.000000"},
    {-1e-300, "-0.000000"},
    {1234567890123.456787109375, "1234567890123.456787"},  // 19 digits, all from the value
    {9999999999999.998046875, "9999999999999.998047"},     // the largest double below 10^13
    {1e13, "10000000000000.000000"},
    // 98765432109876.546875: the 20th digit is an exact 5, the 19th odd.
    {98765432109876.546875, "98765432109876.546880"},
    // Stored as 12345678901234567168.
    {12345678901234567890.0, "12345678901234567170.000000"},
    // The double 1e34 is 9999999999999999455752309870428160, below 10^34.
    {1e34, "9999999999999999456000000000000000.000000"},
    // 2^113 = 10384593717069655257060992658440192: 35 integer digits, 5 decimals.
    {0x1p113, "10384593717069655260000000000000000.00000"},
    // The double 1e39 is 999999999999999939709166371603178586112.
    {1e39, "999999999999999939700000000000000000000.0"},
    // 2^130 = 1361129467683753853853498429727072845824: 40 digits, no point.
    {0x1p130, "1361129467683753854000000000000000000000"},
    // The double 1e40 is 10000000000000000303786028427003666890752.
    {1e40, "1.000000000000000030000000000000000000000e+40"},
    // The double 1e45 is 999999999999999929757289024535551219930759168.
    {1e45, "9.999999999999999298000000000000000000000e+44"},
    // 2^150 = 1427247692705959881058285969449495136382746624.
    {0x1p150, "1.427247692705959881000000000000000000000e+45"},
    {-0x1p150, "-1.427247692705959881000000000000000000000e+45"},
    {1.5e300, "1.500000000000000079000000000000000000000e+300"},
    {DBL_MAX, "1.797693134862315708000000000000000000000e+308"},
    {std::numeric_limits<double>::infinity(), "+INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
    {std::numeric_limits<double>::quiet_NaN(), "+NAN"},
    {std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0), "-NAN"},
};

TEST(FormatTotal, TableOfTexts) {
  for (const Row& row : kRows) {
    EXPECT_EQ(format_total(row.total), row.text) << "total " << row.total;
  }
}

// Below 10^13 the text used to come from the library's fixed conversion with
// six decimals; the hand-made one must give the same bytes for every double.
std::string library_fixed_text(double total) {
  char buffer[64];
  char* p = buffer;
  if (std::signbit(total)) *p++ = '-';
  const auto end =
      std::to_chars(p, buffer + sizeof buffer, std::fabs(total), std::chars_format::fixed, 6).ptr;
  return std::string(buffer, end);
}

// Counts the differing values and shows the first few, so one run tells the
// whole story without flooding the log.
void expect_library_texts(const std::vector<double>& totals) {
  int differing = 0;
  std::string text;
  for (const double total : totals) {
    text.clear();
    append_total(text, total);
    if (text == library_fixed_text(total)) continue;
    if (++differing <= 5) {
      ADD_FAILURE() << std::hexfloat << total << ": " << text << " against "
                    << library_fixed_text(total);
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(FormatTotal, SameBytesAsLibraryBelowTenToTheThirteen) {
  std::mt19937_64 random(20261214);
  std::vector<double> totals;
  // Random bit patterns with a random sign, over every exponent below 10^13
  // (subnormals included).
  std::uniform_int_distribution<std::uint64_t> exponent_bits(0, 1066);  // 2^43 < 10^13
  while (totals.size() < 2'000'000) {
    const std::uint64_t bits = (random() & 0x800F'FFFF'FFFF'FFFFu) | (exponent_bits(random) << 52);
    const double total = std::bit_cast<double>(bits);
    if (std::fabs(total) < 1e13) totals.push_back(total);
  }
  // Running totals of prices with two decimals, added up as the compaction
  // adds them: each partial sum of a group is a value to check.
  std::uniform_int_distribution<int> cents(-99'999'999, 99'999'999);
  std::uniform_int_distribution<int> group(1, 5000);
  while (totals.size() < 4'000'000) {
    double total = 0;
    for (int n = group(random); n > 0; --n) {
      total += cents(random) / 100.0;
      totals.push_back(total);
    }
  }
  // Exact ties in the seventh decimal: an integer plus an odd number of
  // 128ths, over the whole range.
  std::uniform_int_distribution<std::int64_t> integer(0, 9'999'999'999'998);
  for (int n = 0; n < 500'000; ++n) {
    const double whole = static_cast<double>(n < 1000 ? n : integer(random));
    totals.push_back(whole + static_cast<double>(2 * (n % 64) + 1) / 128.0);
  }
  // The edges: zeros, the smallest values, the half millionth, powers of ten
  // and the largest value below 10^13, each with its neighbours.
  const double edges[] = {0.0,
                          std::numeric_limits<double>::denorm_min(),
                          DBL_MIN,
                          5e-7,
                          1e-6,
                          1.5e-6,
                          0.9999995,
                          1.0,
                          999999.9999995,
                          4503599627370495.5 / 1024,
                          0x1p43,
                          0x1p52 / 1024};
  for (const double edge : edges) {
    double total = edge;
    for (int step = 0; step < 3; ++step, total = std::nextafter(total, 0.0)) {
      totals.push_back(total);
      totals.push_back(-total);
      totals.push_back(std::nextafter(total, 1e13));
    }
  }
  for (double power = 1e-12; power < 1e13; power *= 10) {
    totals.push_back(power);
    totals.push_back(std::nextafter(power, 0.0));
    totals.push_back(std::nextafter(power, 1e13));
  }
  totals.push_back(std::nextafter(1e13, 0.0));
  expect_library_texts(totals);
}

}  // namespace
}  // namespace kelvorin
