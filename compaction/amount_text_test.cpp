/*
 * Runs amount_text over a table of fields, each paired with the number text it must give or with
 * null when it must be refused. The accepted rows cover grouping, currency signs, signs and
 * full-width characters in UTF-8 and CP932; the refused ones cover bad grouping, doubled or
 * unbalanced marks and foreign characters.
 */
#include "compaction/amount_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvorin {
namespace {

TEST(AmountTextTest, MoneyNotationInBothEncodings) {
  // Literals are split where a digit follows an escape, because a \x escape takes every hex digit
  // after it: "\xA5" and "1" written together would be one escape.
  const struct {
    const char* field;
    const char* number;  // nullptr: not an amount
  } cases[] = {
      {"1,234", "1234"},
      {"1,234,567.50", "1234567.50"},
      {"12", "12"},
      {"$12.5", "12.5"},
      {"\xC2\xA5"
       "1,000",
       "1000"},  // ¥ UTF-8
      {"\xEF\xBF\xA5"
       "1,000",
       "1000"},  // ￥ UTF-8
      {"\x81\x8F"
       "1,000",
       "1000"},                      // ￥ CP932
      {"\\1,000", "1000"},           // the CP932 yen byte
      {"1000\xE5\x86\x86", "1000"},  // 円 UTF-8
      {"1000\x89\x7E", "1000"},      // 円 CP932
      {"\xE2\x82\xAC"
       "5",
       "5"},  // €
      {"5\xE2\x82\xAC", "5"},
      {"\xE2\x96\xB2"
       "100",
       "-100"},  // ▲ UTF-8
      {"\xE2\x96\xB3"
       "100",
       "-100"},  // △ UTF-8
      {"\x81\xA3"
       "100",
       "-100"},  // ▲ CP932
      {"\x81\xA2"
       "100",
       "-100"},  // △ CP932
      {"(100)", "-100"},
      {"(\xC2\xA5"
       "1,000)",
       "-1000"},
      {"100-", "-100"},
      {"-\xC2\xA5"
       "100",
       "-100"},
      {"\xC2\xA5-100", "-100"},
      {"+100", "100"},
      {"\xEF\xBC\x91\xEF\xBC\x92", "12"},                            // １２ UTF-8
      {"\x82\x50\x82\x51", "12"},                                    // １２ CP932
      {"\xEF\xBC\x8D\xEF\xBC\x91\xEF\xBC\x8E\xEF\xBC\x95", "-1.5"},  // －１．５
      {"\x81\x7C\x82\x50\x81\x44\x82\x54", "-1.5"},                  // －１．５ CP932
      {"\xEF\xBC\x91\xEF\xBC\x8C\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90", "1000"},  // １，０００
      {"\x82\x50\x81\x43\x82\x4F\x82\x4F\x82\x4F", "1000"},  // １，０００ CP932
      {".5", ".5"},
      {"1,23", nullptr},
      {"1,2345", nullptr},
      {"1234,567", nullptr},
      {",123", nullptr},
      {"1,", nullptr},
      {"1,234.5,6", nullptr},
      {"(100", nullptr},
      {"100)", nullptr},
      {"(-100)", nullptr},
      {"-100-", nullptr},
      {"\xE2\x96\xB2-100", nullptr},
      {"$\xC2\xA5"
       "1",
       nullptr},
      {"$1$", nullptr},
      {"12abc", nullptr},
      {"1e5", nullptr},
      {"", nullptr},
      {"$", nullptr},
      {"-", nullptr},
      {"1.2.3", nullptr},
      {"\x95\x5C"
       "1",
       nullptr},  // a CP932 character whose second byte is 5C
  };
  for (const auto& c : cases) {
    // A leftover value shows that amount_text replaces what the string held instead of appending
    // to it.
    std::string number = "stale";
    const bool amount = amount_text(c.field, number);
    EXPECT_EQ(amount, c.number != nullptr) << c.field;
    // On refusal number is unspecified, so its text is compared only on success; the null test
    // also keeps a wrongly accepted row from comparing a string with a null pointer.
    if (amount && c.number != nullptr) {
      EXPECT_EQ(number, c.number) << c.field;
    }
  }
}

}  // namespace
}  // namespace kelvorin
