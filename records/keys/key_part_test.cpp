/*
 * Checks the cutting of key parts, the reading and writing of their notation, and their effect on
 * whole keys. The first two tests are tables of cases run through one loop each. The last one
 * drives a KeyTable through extract_key_texts and compare_records, changing the same table and
 * dialect step by step, so each expectation there depends on the settings made above it.
 */
#include "records/keys/key_part.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/keys/key_table.h"

namespace kelvorin {
namespace {

constexpr TextEncoding kCp932 = TextEncoding::kCp932;
constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;

// The long CP932 row holds 97 DF, 98 61, '8', 94 4E and '9' as its first five characters, which is
// eight bytes. Counting bytes instead would stop after 97 DF 98 61 38.
TEST(KeyPart, TakesCharactersOfTheEncodingNeverHalfOfOne) {
  const struct {
    const char* what;
    std::string field;
    KeyPart part;
    TextEncoding encoding;
    std::string text;
  } cases[] = {
      {"no part: the whole field", "2026/09/26", {}, kCp932, "2026/09/26"},
      {"year and month", "2026/09/26", {1, 7}, kCp932, "2026/09"},
      {"FROM to the end", "2026/09/26", {6, 0}, kCp932, "09/26"},
      {"one character", "2026/09/26", {10, 10}, kCp932, "6"},
      {"TO past the end: what there is", "2026/09/26", {9, 20}, kCp932, "26"},
      {"FROM past the end: empty", "2026/09/26", {11, 0}, kCp932, ""},
      {"FROM past the end with TO: empty", "2026/09/26", {11, 12}, kCp932, ""},
      {"empty field", "", {1, 4}, kCp932, ""},
      // 令和8年9月26日: trail bytes 0x61 and 0x4E are letters when read as bytes.
      {"CP932 double-byte characters count one",
       "\x97\xDF\x98\x61"
       "8\x94\x4E"
       "9\x8C\x8E"
       "26\x93\xFA",
       {1, 5},
       kCp932,
       "\x97\xDF\x98\x61"
       "8\x94\x4E"
       "9"},
      {"CP932 from a double-byte character",
       "\x97\xDF\x98\x61"
       "8\x94\x4E",
       {2, 2},
       kCp932,
       "\x98\x61"},
      {"CP932 half-width katakana is one byte", "\xB1\xB2\xB3", {2, 0}, kCp932, "\xB2\xB3"},
      {"CP932 lead byte ending the field is one", "a\x93", {2, 2}, kCp932, "\x93"},
      {"UTF-8 sequences count one",
       "2026\xE5\xB9\xB4"
       "09\xE6\x9C\x88",
       {1, 5},
       kUtf8,
       "2026\xE5\xB9\xB4"},
      {"UTF-8 four-byte sequence", "\xF0\x9F\x93\x85x", {1, 1}, kUtf8, "\xF0\x9F\x93\x85"},
      {"UTF-8 cut sequence ends at the byte that is no continuation",
       "\xE5\xB9X",
       {2, 2},
       kUtf8,
       "X"},
      {"UTF-8 stray continuation byte is one",
       "\x80"
       "ab",
       {1, 1},
       kUtf8,
       "\x80"},
      {"CP932 bytes read as UTF-8 count as bytes",
       "\x97\xDF"
       "a",
       {2, 3},
       kUtf8,
       "\xDF"
       "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(key_part_of(c.field, c.part, c.encoding)), c.text) << c.what;
  }
}

// An accepted row gives the part expected; a refused row gives the message, and its part column is
// not used.
TEST(KeyPart, ParsesFromAndToAndRefusesTheRest) {
  const struct {
    const char* text;
    KeyPart part;
    const char* refusal;
  } cases[] = {
      {"", {}, ""},
      {"1-7", {1, 7}, ""},
      {"6", {6, 0}, ""},
      {"3-3", {3, 3}, ""},
      {"9999-9999", {9999, 9999}, ""},
      {"8-3", {}, "FROM 8 is after TO 3"},
      {"0-3", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"1-0", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"10000", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"-7", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"1-", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"1-2-3", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"+1", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
      {"1 -7", {}, "FROM and TO are characters 1 to 9999: FROM or FROM-TO"},
  };
  for (const auto& c : cases) {
    // No row parses to 42-43, so an untouched part can be told from one that was set or reset to
    // none.
    KeyPart part{42, 43};  // a refusal leaves it as it was
    const KeyPart before = part;
    EXPECT_EQ(parse_key_part(c.text, part), c.refusal) << c.text;
    EXPECT_EQ(part, std::string(c.refusal).empty() ? c.part : before) << c.text;
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(key_part_valid(part)) << c.text;
      // The round trip holds because the accepted rows are written in the form key_part_text
      // produces. A text such as "01" would read as 1 and come back as "1".
      EXPECT_EQ(key_part_text(part), c.text) << c.text;
    }
  }
  // In turn: TO without FROM, TO before FROM, a negative FROM (whole() is true for 0 alone), and
  // TO one past the limit.
  EXPECT_FALSE(key_part_valid({0, 3}));
  EXPECT_FALSE(key_part_valid({4, 3}));
  EXPECT_FALSE(key_part_valid({-1, 0}));
  EXPECT_FALSE(key_part_valid({1, 10000}));
}

// The part is taken from the field's text as the dialect cuts it: by RFC 4180
// without its quoting, blanks kept; the cut never splits a character.
TEST(KeyPart, KeyTextsAreThePartsOfTheFieldsAsRead) {
  KeyTable keys = initial_key_table();
  keys.keycount = 2;
  // Field numbers are 0-based here, so the two keys take fields 2 and 3, and the leading "x"
  // belongs to neither.
  keys.keyptr = {1, 2};
  keys.part[0] = {2, 4};
  keys.part[1] = {1, 1};
  std::vector<std::string> scratch;
  std::vector<std::string> texts;
  // Characters 2 to 4 of "2026/09" are "026". In the third field 95 5B is the second character,
  // although 5B alone would be an ASCII bracket.
  extract_key_texts(keys, "x,2026/09,\x93\x60\x95\x5B\n", scratch, texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"026", "\x93\x60"}));
  CsvDialect rfc;
  rfc.rfc4180 = true;
  // Without its quoting the second field is a,"b",c and its characters 2 to 4 are a comma, a quote
  // and b.
  extract_key_texts(keys, "x,\"a,\"\"b\"\",c\",\"\xE6\x97\xA5\"\n", scratch, texts, rfc);
  EXPECT_EQ(texts, (std::vector<std::string>{",\"b", "\xE6\x97"}));  // a CP932 pair
  // The same three bytes E6 97 A5 are now one character, where CP932 paired the first two. The
  // blank before 2026 is kept and counts as character 1, so 2 to 4 give "202".
  rfc.encoding = TextEncoding::kUtf8;
  extract_key_texts(keys, "x,\" 2026\",\"\xE6\x97\xA5\"\n", scratch, texts, rfc);
  EXPECT_EQ(texts, (std::vector<std::string>{"202", "\xE6\x97\xA5"}));
  // A numeric key compares its part's value: 2026/09 and 2026/10 both 2026.
  keys.attr[0] = KeyAttribute::kNumeric;
  // With "999/10" the part is "999/", whose value 999 is below 2026. Compared as text it would be
  // the greater, so the last expectation also shows that the numeric attribute is applied.
  keys.part[0] = {1, 4};
  keys.keycount = 1;
  keys.keyptr[0] = 0;
  EXPECT_EQ(compare_records(keys, "2026/09\n", "2026/10\n"), 0);
  EXPECT_EQ(compare_records(keys, "999/10\n", "2026/01\n"), -1);
}

}  // namespace
}  // namespace kelvorin
