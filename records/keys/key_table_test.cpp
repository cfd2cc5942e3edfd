/*
 * Checks the key table's starting state, the field count it asks for, the extraction of key texts
 * and the comparison of records. Most tests build their table with make_keys, which takes 1-based
 * fields, and then compare whole record lines, so splitting, numeric reading and ordering are
 * exercised together. The expected values are exactly -1, 0 or +1, not merely a sign.
 */
#include "records/keys/key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvorin {
namespace {

constexpr KeyAttribute kCharacter = KeyAttribute::kCharacter;
constexpr KeyAttribute kNumeric = KeyAttribute::kNumeric;
constexpr KeyOrder kAscending = KeyOrder::kAscending;
constexpr KeyOrder kDescending = KeyOrder::kDescending;

struct Key {
  int field;  // 1-based, as the user types it
  KeyAttribute attr;
  KeyOrder order;
};

// Fills the slots in the order of the list, which is also the order of precedence. It takes at
// most kMaxKeys keys, as the arrays have no more slots. keyidx and the parts keep their initial
// values, so each key takes its whole field.
KeyTable make_keys(std::initializer_list<Key> keys) {
  KeyTable table = initial_key_table();
  // The initial table already counts one key; starting from 0 lets the first key of the list fill
  // slot 0, and an empty list gives a table without keys.
  table.keycount = 0;
  for (const Key& key : keys) {
    const auto slot = static_cast<std::size_t>(table.keycount);
    table.keyptr[slot] = key.field - 1;
    table.attr[slot] = key.attr;
    table.order[slot] = key.order;
    ++table.keycount;
  }
  return table;
}

TEST(KeyTable, InitialTableIsOneCharacterAscendingKeyOnFieldOne) {
  const KeyTable keys = initial_key_table();
  EXPECT_EQ(keys.keycount, 1);
  EXPECT_EQ(keys.keyidx, 0);
  for (std::size_t k = 0; k < kMaxKeys; ++k) {
    EXPECT_EQ(keys.keyptr[k], 0);
    EXPECT_EQ(keys.attr[k], KeyAttribute::kCharacter);
    EXPECT_EQ(keys.order[k], KeyOrder::kAscending);
  }
  // Only field 1 counts: "b" is after "a" although the second fields stand the other way round.
  // Below, "a" is a prefix of "ab" and so comes first.
  EXPECT_EQ(compare_records(keys, "b,a\n", "a,z\n"), 1);
  EXPECT_EQ(compare_records(keys, "a,z\n", "ab,a\n"), -1);
}

TEST(KeyTable, FieldsNeeded) {
  EXPECT_EQ(fields_needed(initial_key_table()), 1);
  // Two keys on field 1 need 2, because the key count exceeds the highest field. With fields 3 and
  // 7 the highest field decides.
  EXPECT_EQ(fields_needed(make_keys({{1, kCharacter, kAscending}, {1, kNumeric, kAscending}})), 2);
  EXPECT_EQ(fields_needed(make_keys({{3, kCharacter, kAscending}, {7, kNumeric, kAscending}})), 7);
  EXPECT_EQ(fields_needed(make_keys({})), 0);
}

TEST(CompareNumbers, OrdersNumbersAndPutsNanLast) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(compare_numbers(1, 2), -1);
  EXPECT_EQ(compare_numbers(2, 1), 1);
  EXPECT_EQ(compare_numbers(-0.0, 0.0), 0);
  EXPECT_EQ(compare_numbers(-inf, -1e308), -1);
  EXPECT_EQ(compare_numbers(nan, inf), 1);
  // The sign of a not-a-number plays no part: -nan is still greater than -inf, and it equals nan
  // in the next line.
  EXPECT_EQ(compare_numbers(-inf, -nan), -1);
  EXPECT_EQ(compare_numbers(nan, -nan), 0);
}

TEST(ExtractKeyTexts, TakesEachKeysFieldAndEmptyForAMissingOne) {
  const KeyTable keys = make_keys(
      {{3, kNumeric, kDescending}, {1, kCharacter, kAscending}, {5, kCharacter, kAscending}});
  std::vector<std::string> scratch;
  // Four old entries for three keys: the call must shrink the vector and also empty the text of
  // the field that is lacking.
  std::vector<std::string> texts{"stale", "stale", "stale", "stale"};
  // The comma inside the quotes does not split, so the record has four fields: 10 is the third,
  // and the fifth is lacking.
  extract_key_texts(keys, "\"x,1\",a,10,b\n", scratch, texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"10", "x,1", ""}));
  // The same scratch held a longer record just before; nothing of it may show up as field 3 or 5
  // of this one.
  extract_key_texts(keys, "y\n", scratch, texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"", "y", ""}));
}

TEST(CompareRecords, WorkedExample) {
  const KeyTable keys = make_keys({{3, kNumeric, kDescending}, {1, kCharacter, kAscending}});
  // As numbers 10 is greater than 9, and descending order turns +1 into -1. The first fields are
  // not consulted.
  EXPECT_EQ(compare_records(keys, "x,a,10\n", "y,b,9\n"), -1);
  EXPECT_EQ(compare_records(keys, "y,b,9\n", "x,a,10\n"), 1);
  // The numeric key ties at 10, so the ascending first field decides: "y" after "x" gives +1.
  EXPECT_EQ(compare_records(keys, "y,b,10\n", "x,c,10\n"), 1);
  EXPECT_EQ(compare_records(keys, "x,c,10\n", "y,b,10\n"), -1);
}

struct RecordCase {
  const char* what;
  KeyTable keys;
  std::string first;
  std::string second;
  int expected;
};

TEST(CompareRecords, TableOfCases) {
  const KeyTable char_up = make_keys({{1, kCharacter, kAscending}});
  const KeyTable char_down = make_keys({{1, kCharacter, kDescending}});
  const KeyTable num_up = make_keys({{1, kNumeric, kAscending}});
  const KeyTable num_down = make_keys({{1, kNumeric, kDescending}});
  const KeyTable up_then_down =
      make_keys({{1, kCharacter, kAscending}, {2, kNumeric, kDescending}});
  const KeyTable second_field = make_keys({{2, kCharacter, kAscending}});
  // The NUL row passes explicit lengths, since a string built from a plain literal would end at
  // the NUL and both texts would be equal. In the last row the quoted field becomes "a,bx" while
  // the other record's first field is just "a", a prefix of it, hence +1.
  const std::vector<RecordCase> cases = {
      {"equal keys, other fields differ", char_up, "a,1\n", "a,2\n", 0},
      {"prefix is smaller", char_up, "ab\n", "abc\n", -1},
      {"prefix descending", char_down, "ab\n", "abc\n", 1},
      {"empty text first", char_up, ",x\n", "\x01\n", -1},
      {"upper case before lower", char_up, "Z\n", "a\n", -1},
      {"10 before 9 as text", char_up, "10\n", "9\n", -1},
      {"bytes are unsigned", char_up, "\x7F\n", "\x81\x40\n", -1},
      {"katakana between lead bytes", char_up, "\xB1\n", "\xE0\x40\n", -1},
      {"katakana after 0x81", char_up, "\x81\x40\n", "\xB1\n", -1},
      {"NUL byte is compared", char_up, std::string("a\0b\n", 4), std::string("a\0c\n", 4), -1},
      {"long keys compared in full", char_up, std::string(300, 'k') + "a\n",
       std::string(300, 'k') + "b\n", -1},
      {"2 before 10", num_up, "2\n", "10\n", -1},
      {"2 after 10 descending", num_down, "2\n", "10\n", 1},
      {"empty equals 0", num_up, ",\n", "0\n", 0},
      {"12abc equals 12", num_up, "12abc\n", "12\n", 0},
      {"1, 1.0 and 01 equal", num_up, "1.0\n", "01\n", 0},
      {"-INF before every value", num_up, "-INF\n", "-1e308\n", -1},
      {"-0 equals 0", num_up, "-0\n", "0\n", 0},
      {"+NAN after numbers", num_up, "+NAN\n", "+INF\n", 1},
      {"-NAN after numbers", num_up, "-NAN\n", "-5\n", 1},
      {"NAN equals NAN", num_up, "+NAN\n", "-NAN\n", 0},
      {"NAN before numbers descending", num_down, "+NAN\n", "+INF\n", -1},
      {"numbers after NAN descending", num_down, "7\n", "-NAN\n", 1},
      {"second key decides ties", up_then_down, "a,2\n", "a,10\n", 1},
      {"first key wins", up_then_down, "a,2\n", "b,10\n", -1},
      {"missing field is empty", second_field, "x\n", "y,\n", 0},
      {"missing field before text", second_field, "x\n", "y,a\n", -1},
      {"quotes and blanks gone", char_up, "\"a,b\"x\n", "a,bx\n", 1},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compare_records(c.keys, c.first, c.second), c.expected);
    // Swapping the records must negate the result, and a tie must stay a tie; a sort relies on
    // this symmetry.
    EXPECT_EQ(compare_records(c.keys, c.second, c.first), -c.expected);
  }
}

TEST(CompareKeyTexts, ShortSpansReadAsEmptyTexts) {
  const KeyTable keys = make_keys({{1, kCharacter, kAscending}, {2, kCharacter, kAscending}});
  const std::vector<std::string> full{"a", "b"};
  const std::vector<std::string> short_one{"a"};
  // The second text is lacking on one side and reads as empty, which is smaller than "b". Against
  // a real empty text, in the last line, it ties.
  EXPECT_EQ(compare_key_texts(keys, short_one, full), -1);
  EXPECT_EQ(compare_key_texts(keys, full, short_one), 1);
  EXPECT_EQ(compare_key_texts(keys, short_one, std::vector<std::string>{"a", ""}), 0);
}

}  // namespace
}  // namespace kelvorin
