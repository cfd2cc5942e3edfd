/*
 * Checks date_parts with a table of short columns, each with its header flag and expected result,
 * and then with one longer column for the sample limit.
 */
#include "ui/date_column.h"

#include <gtest/gtest.h>

namespace kelvorin {
namespace {

TEST(DateParts, EachFormItsYearAndMonthAndTheRestNone) {
  // Character positions count from 1 and include the separator: "2026/09" is 1 to 7, "202609" is 1
  // to 6.
  const DateParts dashes_or_slashes{{1, 4}, {1, 7}};
  const DateParts digits{{1, 4}, {1, 6}};
  // Many rejected rows break a single condition, so a failure points to its check. "12345678" has
  // the right shape but reads as month 56, and "2026092612" starts with a valid date and fails
  // only on the digit after it.
  const struct {
    const char* what;
    QStringList texts;
    bool first_may_be_header;
    std::optional<DateParts> parts;
  } cases[] = {
      {"slashes", {"2026/09/26", "2026/10/01"}, false, dashes_or_slashes},
      {"dashes, a time after the date",
       {"2026-09-26 10:00", "2026-12-31"},
       false,
       dashes_or_slashes},
      {"digits", {"20260926", "20261001"}, false, digits},
      {"empty texts are passed over", {"", "2026/09/26", ""}, false, dashes_or_slashes},
      {"a header line passed over", {"伝票日付", "2026/09/26"}, true, dashes_or_slashes},
      {"a header line taken as a row", {"伝票日付", "2026/09/26"}, false, std::nullopt},
      {"a header that is the only text", {"date"}, true, std::nullopt},
      {"forms mixed", {"2026/09/26", "2026-09-27"}, false, std::nullopt},
      {"separators mixed in one", {"2026/09-26"}, false, std::nullopt},
      {"one text no date", {"2026/09/26", "C01"}, false, std::nullopt},
      {"month 13", {"2026/13/01"}, false, std::nullopt},
      {"day 00", {"20260900"}, false, std::nullopt},
      {"an amount of eight digits that is no date", {"12345678"}, false, std::nullopt},
      {"more digits after the date", {"2026092612"}, false, std::nullopt},
      {"month not two digits", {"2026/9/26"}, false, std::nullopt},
      {"no texts", {}, false, std::nullopt},
      {"only empty texts", {"", ""}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<DateParts> parts = date_parts(c.texts, c.first_may_be_header);
    // An ASSERT, since the lines below dereference both optionals once one is known to be set. A
    // mismatch here ends the test, so later rows do not run.
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.what;
    if (parts) {
      EXPECT_EQ(parts->year, c.parts->year) << c.what;
      EXPECT_EQ(parts->year_month, c.parts->year_month) << c.what;
    }
  }
  // Only the first texts are looked at.
  QStringList texts(kDateSampleTexts, "2026/09/26");
  // Lands at index 20, just past the sample. One place earlier it would make the result empty.
  texts << "no date";
  EXPECT_TRUE(date_parts(texts, false).has_value());
}

}  // namespace
}  // namespace kelvorin
