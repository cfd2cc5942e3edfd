/*
 * Checks parse_size and add_key by calling them directly, without starting the program. Each test
 * walks a table of inputs, and a failure shows the row's input text or expected message. An
 * accepted key is compared with the slot it fills in a KeyTable and in the array of names beside
 * it; a refused one is compared by its exact message. The key count is set to 0 before the first
 * key, so that key lands in slot 0.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kelvorin::cli {
namespace {

TEST(ParseSize, Suffixes) {
  const struct {
    const char* text;
    bool ok;
    // Compared only when ok is true. 2 << 30 is 2147483648, one more than a 32-bit int holds,
    // hence the std::size_t operand. 99999999999999999999 does not fit in 64 bits and must be
    // refused, not wrapped.
    std::size_t bytes;
  } cases[] = {
      {"1048576", true, 1048576},
      {"512k", true, 512u << 10},
      {"64M", true, 64u << 20},
      {"2G", true, std::size_t{2} << 30},
      {"", false, 0},
      {"M", false, 0},
      {"-1", false, 0},
      {"1.5G", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    std::size_t bytes = 0;
    EXPECT_EQ(parse_size(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

// ".FROM[-TO]" after a key's column: the part, with every other key form.
TEST(AddKey, KeyPartsInEveryKeyForm) {
  const struct {
    const char* text;
    // The column as the user counts it, from 1; the table holds it from 0, so "12" must give
    // keyptr 11.
    int position;  // 0: a name
    const char* name;
    // TO is 0 when the key gives none: "1.6" is {6, 0}. Only the last dot starts a part, so
    // "a.b.2-3" leaves the name a.b.
    KeyPart part;
    KeyAttribute attr;
    KeyOrder order;
  } cases[] = {
      {"1.1-7", 1, "", {1, 7}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      {"1.6", 1, "", {6, 0}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      {"3.1-4:n:d", 3, "", {1, 4}, KeyAttribute::kNumeric, KeyOrder::kDescending},
      {"12", 12, "", {}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      // 伝票日付
      {"\x93\x60\x95\x5B\x93\xFA\x95\x74.1-7:c",
       0,
       "\x93\x60\x95\x5B\x93\xFA\x95\x74",
       {1, 7},
       KeyAttribute::kCharacter,
       KeyOrder::kAscending},
      {"\"sales date\".1-4:n",
       0,
       "sales date",
       {1, 4},
       KeyAttribute::kNumeric,
       KeyOrder::kAscending},
      {"a.b.2-3", 0, "a.b", {2, 3}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      // A dot inside quotes, or one not followed by digits, belongs to the name.
      {"\"No.1\"", 0, "No.1", {}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      {"\"a:b.1\":n", 0, "a:b.1", {}, KeyAttribute::kNumeric, KeyOrder::kAscending},
      {"No.", 0, "No.", {}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      {"\"No.1\".2", 0, "No.1", {2, 0}, KeyAttribute::kCharacter, KeyOrder::kAscending},
      {"v.x1", 0, "v.x1", {}, KeyAttribute::kCharacter, KeyOrder::kAscending},
  };
  for (const auto& c : cases) {
    KeyTable keys = initial_key_table();
    keys.keycount = 0;
    std::array<std::string, kMaxKeys> names{};
    std::string message;
    // Ends the test on a refusal, because the checks below read slot 0, which has a meaning only
    // once a key was added.
    ASSERT_TRUE(add_key(c.text, keys, names, message)) << c.text << ": " << message;
    EXPECT_EQ(keys.keycount, 1) << c.text;
    EXPECT_EQ(names[0], c.name) << c.text;
    if (c.position != 0) {
      EXPECT_EQ(keys.keyptr[0], c.position - 1) << c.text;
    }
    EXPECT_EQ(keys.part[0], c.part) << c.text;
    EXPECT_EQ(keys.attr[0], c.attr) << c.text;
    EXPECT_EQ(keys.order[0], c.order) << c.text;
  }
}

TEST(AddKey, RefusedKeyPartsSayWhy) {
  const struct {
    // Added in turn to one table. The last row needs two: characters 1-4 and 6-7 do not overlap,
    // yet both keys take field 1, and that is refused.
    std::vector<std::string> keys;
    const char* message;
  } cases[] = {
      {{"1.8-3"}, "kelvorin-cli: invalid key part '1.8-3': FROM 8 is after TO 3"},
      {{"1.0-3:n"},
       "kelvorin-cli: invalid key part '1.0-3:n': FROM and TO are characters 1 to 9999: FROM "
       "or FROM-TO"},
      {{"1.-7"},
       "kelvorin-cli: invalid key part '1.-7': FROM and TO are characters 1 to 9999: FROM or "
       "FROM-TO"},
      {{"1.1-"},
       "kelvorin-cli: invalid key part '1.1-': FROM and TO are characters 1 to 9999: FROM or "
       "FROM-TO"},
      {{"1.10000"},
       "kelvorin-cli: invalid key part '1.10000': FROM and TO are characters 1 to 9999: FROM or "
       "FROM-TO"},
      {{"date.5-4:n"}, "kelvorin-cli: invalid key part 'date.5-4:n': FROM 5 is after TO 4"},
      // The key's other checks stand: range, attribute, one field per key.
      {{"101.1-4"}, "ERROR KEY POSITION 101"},
      {{"1.1-4:x"}, "kelvorin-cli: invalid key '1.1-4:x'"},
      {{"1.1-4", "1.6-7"}, "Key has already been asigned!"},
  };
  for (const auto& c : cases) {
    KeyTable keys = initial_key_table();
    keys.keycount = 0;
    std::array<std::string, kMaxKeys> names{};
    std::string message;
    bool added = true;
    // The && skips the keys after a refused one, so message keeps the reason of the first refusal.
    for (const std::string& key : c.keys) added = added && add_key(key, keys, names, message);
    EXPECT_FALSE(added) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace kelvorin::cli
