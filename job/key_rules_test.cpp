/*
 * Checks the key rules by running tables of cases through them and comparing each refusal, or the
 * empty optional that means acceptance, with the expected texts. Whole-job checks go through
 * described(), which turns the 1-based positions of a test into the zero-based keyptr values of a
 * JobDescription. The column check instead works against one fixed set of three stored keys, and
 * the count checks take bare numbers. No state passes from one case to the next, so rows can be
 * added or reordered freely.
 */
#include "job/key_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvorin {
namespace {

// A key as a test writes it: a 1-based position, or a name when not empty.
struct TestKey {
  // The defaults give a key on field 1 with no name, so std::vector<TestKey>(10) is ten keys on
  // the same field. check_keys is expected to accept that: repeated fields are refused by
  // key_column_refusal instead.
  TestKey(int p = 1, std::string n = {}, KeyPart k = {})
      : position(p), name(std::move(n)), part(k) {}
  int position;
  std::string name;
  KeyPart part;
};

JobDescription described(const std::vector<TestKey>& keys, bool header = false) {
  JobDescription description;
  description.header = header;
  description.keys.keycount = static_cast<int>(keys.size());
  // keycount above holds the full size while the copy stops at kMaxKeys. Eleven keys thus reach
  // the count rule as 11 without a write past the fixed slots.
  for (std::size_t k = 0; k < keys.size() && k < kMaxKeys; ++k) {
    // Position 0 is stored as -1 and 101 as 100, yet the refusals must show the number as typed.
    description.keys.keyptr[k] = keys[k].position - 1;
    description.key_names[k] = keys[k].name;
    description.keys.part[k] = keys[k].part;
  }
  return description;
}

TEST(CheckKeys, RefusesTheFirstKeyThatBreaksARuleInKeyOrder) {
  const std::string needs_header =
      "'region' is no field position (1 to 100); a column name needs --header";
  const struct {
    const char* what;
    std::vector<TestKey> keys;
    bool header;
    std::optional<KeyRefusal> refusal;
  } cases[] = {
      {"no key", {}, false, KeyRefusal{"ERROR 0 KEYS", ""}},
      {"eleven keys", std::vector<TestKey>(11), false, KeyRefusal{"ERROR KEY COUNT 11", ""}},
      {"ten keys", std::vector<TestKey>(10), false, std::nullopt},
      {"position 0", {{1}, {0}}, false, KeyRefusal{"ERROR KEY POSITION 0", ""}},
      {"position 101", {{101}}, false, KeyRefusal{"ERROR KEY POSITION 101", ""}},
      {"position 100", {{100}}, false, std::nullopt},
      {"a part from 0", {{3, "", {0, 4}}}, false, KeyRefusal{"ERROR KEY POSITION 3.0-4", ""}},
      {"a named part after its end",
       {{1, "date", {5, 4}}},
       true,
       KeyRefusal{"ERROR KEY POSITION date.5-4", ""}},
      // The part is checked before the column of the same key.
      {"a bad part on a bad position",
       {{0, "", {0, 1}}},
       false,
       KeyRefusal{"ERROR KEY POSITION 0.0-1", ""}},
      // A name of digits is that position, as typed.
      {"digits past the limit", {{1, "0101"}}, false, KeyRefusal{"ERROR KEY POSITION 0101", ""}},
      {"digits in range", {{1, "007"}}, false, std::nullopt},
      {"a name without header",
       {{1}, {1, "region"}},
       false,
       KeyRefusal{"ERROR KEY POSITION region", needs_header}},
      {"a name with header", {{1, "region"}}, true, std::nullopt},
      {"the first of two faults",
       {{2}, {101}, {0}},
       false,
       KeyRefusal{"ERROR KEY POSITION 101", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_keys(described(c.keys, c.header)), c.refusal) << c.what;
  }
}

TEST(KeyColumnRefusal, RangeThenTheFieldsOfTheOtherKeys) {
  // Slot 0 holds field 3, slot 1 the name "region" and slot 2 field 5. Slots count from 0 and
  // positions from 1, so slot 3 in the cases is the next new key.
  JobDescription d = described({{3}, {1, "region"}, {5}});
  const struct {
    const char* what;
    int slot;
    // Wider than int, so that -2147483648 can be passed and printed unchanged although one less
    // would not fit in 32 bits.
    long long position;
    const char* name;
    std::optional<std::string> text;
  } cases[] = {
      {"a new key on a free field", 3, 4, "", std::nullopt},
      {"a new key on key 1's field", 3, 3, "", "Key has already been asigned!"},
      {"key 1 stored again on its field", 0, 3, "", std::nullopt},
      {"key 3 moved onto key 1's field", 2, 3, "", "Key has already been asigned!"},
      {"a name taken", 3, 0, "region", "Key has already been asigned!"},
      {"the named key stored again", 1, 0, "region", std::nullopt},
      // Field 1 may be the one "region" names: only the header tells.
      {"a position beside a name", 3, 1, "", std::nullopt},
      {"position 0", 3, 0, "", "ERROR KEY POSITION 0"},
      {"position 101 on a taken slot", 0, 101, "", "ERROR KEY POSITION 101"},
      {"below the 32-bit range", 3, -2147483648LL, "", "ERROR KEY POSITION -2147483648"},
  };
  for (const auto& c : cases) {
    const std::optional<KeyRefusal> refusal =
        key_column_refusal(d.keys, d.key_names, c.slot, c.position, c.name);
    EXPECT_EQ(refusal ? std::optional<std::string>(refusal->text) : std::nullopt, c.text) << c.what;
    if (refusal) {
      EXPECT_EQ(refusal->reason, "") << c.what;
    }
  }
}

TEST(KeyCounts, TenKeysAtMost) {
  // The argument is the count before the key is added: 9 leaves room for a tenth, 10 does not.
  EXPECT_EQ(added_key_refusal(0), std::nullopt);
  EXPECT_EQ(added_key_refusal(9), std::nullopt);
  EXPECT_EQ(added_key_refusal(10), (KeyRefusal{"ERROR MORE THAN 10 KEYS", ""}));
  EXPECT_EQ(key_count_refusal(1), std::nullopt);
  // A negative count gets the fixed text for zero; the number itself is not shown.
  EXPECT_EQ(key_count_refusal(-1), (KeyRefusal{"ERROR 0 KEYS", ""}));
}

}  // namespace
}  // namespace kelvorin
