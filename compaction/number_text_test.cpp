#include "compaction/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace kelvorin
