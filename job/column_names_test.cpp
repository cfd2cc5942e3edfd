/*
 * Checks how typed columns are cut, how header lines become names, and how a name is found or
 * refused, mostly through tables of cases run in a loop. Refusals are compared as whole strings,
 * so a change of wording, punctuation or list limits in the messages breaks these tests. The
 * wide-header test builds its names in code, to reach the limits on listed names, usable fields
 * and bytes per name.
 */
#include "job/column_names.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace kelvorin {
namespace {

using Names = std::vector<std::string>;

TEST(ColumnNames, ColumnCutFromWhatFollowsIt) {
  // The last two rows pin edge cases: an empty column before a colon is accepted by the cut, and
  // "3:" differs from "3" in has_rest alone, since both leave rest empty.
  const struct {
    const char* text;
    const char* column;
    const char* rest;
    bool has_rest;
  } cases[] = {
      {"3", "3", "", false},
      {"amount:max", "amount", "max", true},
      {"region:n:d", "region", "n:d", true},
      {"\"unit price\":max", "unit price", "max", true},
      {"\"a:b\":n:d", "a:b", "n:d", true},
      {"\"3\"", "3", "", false},
      {":max", "", "max", true},
      {"3:", "3", "", true},
  };
  for (const auto& c : cases) {
    const ColumnText cut = split_column_text(c.text);
    EXPECT_EQ(cut.column, c.column) << c.text;
    EXPECT_EQ(cut.rest, c.rest) << c.text;
    EXPECT_EQ(cut.has_rest, c.has_rest) << c.text;
  }
  // Leading zeros count as digits, so "007" is a position here and has the value 7 below.
  EXPECT_TRUE(is_position_text("007"));
  for (const char* name : {"", "+3", "-1", "3x", " 3", "3,5"}) {
    EXPECT_FALSE(is_position_text(name)) << name;
    EXPECT_EQ(column_position(name), std::nullopt) << name;
  }
  EXPECT_EQ(column_position("007"), 7);
  EXPECT_EQ(column_position("1"), 1);
  EXPECT_EQ(column_position("100"), 100);
  // These pass the digit check and fail on value: just below the range, just above it, and twenty
  // digits that overflow int.
  for (const char* digits : {"0", "101", "99999999999999999999"}) {
    EXPECT_EQ(column_position(digits), std::nullopt) << digits;
  }
}

TEST(ColumnNames, HeaderFieldsAsTheDialectReadsThem) {
  // Each dialect changes one member from the default, so a failing row points at that setting;
  // rows with {} use the default dialect.
  CsvDialect rfc4180;
  rfc4180.rfc4180 = true;
  CsvDialect pipe_cp932;
  pipe_cp932.delimiter = '|';
  CsvDialect tab;
  tab.delimiter = '\t';
  const struct {
    const char* what;
    std::string header;
    CsvDialect dialect;
    Names names;
  } cases[] = {
      {"blanks go, as in records", " region , month ,amount", {}, {"region", "month", "amount"}},
      {"quotes go, a quoted comma stays",
       "\"unit price\",\"a,b\",qty",
       {},
       {"unitprice", "a,b", "qty"}},
      {"empty fields are empty names", "a,,c,", {}, {"a", "", "c", ""}},
      {"RFC 4180 keeps blanks and unquotes",
       "\"unit price\",\"a \"\"q\"\"\", b",
       rfc4180,
       {"unit price", "a \"q\"", " b"}},
      {"a tab is no blank", "a\tb c", tab, {"a", "bc"}},
      // 顧客|ポ in CP932: ポ is 83 7C, and 7C is the delimiter.
      {"CP932 bytes stay whole",
       "\x8C\xDA\x8B\x71|\x83\x7C",
       pipe_cp932,
       {"\x8C\xDA\x8B\x71", "\x83\x7C"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_names(c.header, c.dialect), c.names) << c.what;
  }
}

TEST(ColumnNames, FoundOrRefusedWithTheHeadersNames) {
  // The empty name and the repeated "month" are deliberate: the first must show as "" in the list,
  // the second must be refused with both of its positions, 2 and 5.
  const Names header{"region", "month", "amount", "", "month"};
  const struct {
    const char* name;
    int position;
    const char* refusal;
  } cases[] = {
      {"region", 1, ""},
      {"amount", 3, ""},
      {"Amount", 0, "unknown column 'Amount'; the header has: region, month, amount, \"\", month"},
      {"amoun", 0, "unknown column 'amoun'; the header has: region, month, amount, \"\", month"},
      {"month", 0, "column 'month' is in the header twice (fields 2 and 5); give its position"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case lets the rows that succeed expect an empty refusal, as
    // find_column does not clear it.
    std::string refusal;
    EXPECT_EQ(find_column(c.name, header, true, refusal), c.position) << c.name;
    EXPECT_EQ(refusal, c.refusal) << c.name;
  }
  std::string refusal;
  EXPECT_EQ(find_column("x", Names{}, false, refusal), 0);
  EXPECT_EQ(refusal, "unknown column 'x'; the input has no header line");
}

TEST(ColumnNames, AWideHeaderIsListedReadably) {
  Names wide;
  // Five names more than the list shows, but all within the field limit, so the tail gives a count
  // without the note on unusable fields.
  for (int i = 1; i <= 25; ++i) wide.push_back("c" + std::to_string(i));
  std::string refusal;
  EXPECT_EQ(find_column("x", wide, true, refusal), 0);
  EXPECT_EQ(refusal,
            "unknown column 'x'; the header has: c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, "
            "c12, c13, c14, c15, c16, c17, c18, c19, c20, ... (5 more)");

  // Past the limit of 100 fields a name cannot be used, and the list says so.
  wide.clear();
  // With the extra c1 there are 106 names: 20 are listed and 86 counted as more.
  for (int i = 1; i <= 105; ++i) wide.push_back("c" + std::to_string(i));
  wide.push_back("c1");  // a second c1 past the limit: c1 is still field 1
  EXPECT_EQ(find_column("c1", wide, true, refusal), 1);
  // Fields 100 and 101 sit on either side of the limit: the first is found, the second is refused
  // with its position though the header holds it.
  EXPECT_EQ(find_column("c100", wide, true, refusal), 100);
  EXPECT_EQ(find_column("c101", wide, true, refusal), 0);
  EXPECT_EQ(refusal, "column 'c101' is field 101 of the header, past the limit of 100 fields");
  EXPECT_EQ(find_column("x", wide, true, refusal), 0);
  EXPECT_EQ(refusal,
            "unknown column 'x'; the header has: c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, "
            "c12, c13, c14, c15, c16, c17, c18, c19, c20, ... (86 more; fields past 100 cannot "
            "be used)");

  // Both texts place byte 40 inside a character, so the cut must fall back to 39: 13 times 3
  // bytes, or 1 plus 19 times 2. The leading "a" gives the two-byte text its odd offset.
  std::string utf8;         // 15 times あ (E3 81 82): 45 bytes, cut after 13
  std::string cp932 = "a";  // then 25 times 顧 (8C DA): 51 bytes, cut after 19
  for (int i = 0; i < 15; ++i) utf8 += "\xE3\x81\x82";
  for (int i = 0; i < 25; ++i) cp932 += "\x8C\xDA";
  // The row of 50 x's cuts at exactly 40 bytes; the last two rows are short enough to stay whole
  // and check that control bytes come out as visible escapes.
  const struct {
    std::string name;
    std::string listed;
  } cases[] = {
      {std::string(50, 'x'), std::string(40, 'x') + "..."},
      {utf8, utf8.substr(0, 39) + "..."},
      {cp932, cp932.substr(0, 39) + "..."},
      {"two\nlines\r", "two\\nlines\\r"},
      {"\x1b]0;PWNED\a", "\\x1b]0;PWNED\\x07"},
  };
  for (const auto& c : cases) {
    // The same refusal string serves every call, which works because a failed lookup assigns the
    // message anew before appending to it.
    EXPECT_EQ(find_column("x", Names{c.name}, true, refusal), 0);
    EXPECT_EQ(refusal, "unknown column 'x'; the header has: " + c.listed) << c.listed;
  }
}

}  // namespace
}  // namespace kelvorin
