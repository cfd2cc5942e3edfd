#include "sort/run_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "records/keys/key_table.h"
#include "sort/key_codec.h"

namespace kelvorin {
namespace {

// Field texts that stress the comparison: prefixes, high bytes, NUL bytes,
// numbers in several spellings, infinities, not-a-numbers and non-numbers.
const std::vector<std::string> kFieldTexts = {
    "", "a", "ab", "abc", "abcdefgh", "abcdefghi", "abcdefgh\x01", "B", "\x81@", "\xE0\x40", "\xA1",
    "\x7F", "0", "00", "-0", "1", "1.0", "01", "2", "10", "-3.5e2", "1e999", "-1e999", "+INF",
    "-INF", "+NAN", "-NAN", "12abc", "x9", "9", "0.5", "-0.25", "1e-400",
    // Around the prefix's 24 bytes and its later windows, alike in their
    // first bytes: NUL bytes, Shift-JIS bytes and high bytes past them.
    std::string(22, 'k'), std::string(23, 'k'), std::string(24, 'k'), std::string(25, 'k'),
    std::string(23, 'k') + std::string(1, '\0'), std::string(22, 'k') + "\x83\x7C",
    std::string(99, 'k'), std::string(99, 'k') + "\xFF", std::string(100, 'k'),
    std::string(98, 'k') + std::string("\0\0", 2), std::string(130, 'k') + "\x82\xA0",
    std::string(130, 'k') + "\x82\xA0" + std::string(1, '\0')};

std::string random_record(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> pick(0, kFieldTexts.size() - 1);
  std::uniform_int_distribution<int> field_count(1, 5);
  std::string record;
  const int count = field_count(random);
  for (int f = 0; f < count; ++f) {
    if (f > 0) record += ',';
    record += kFieldTexts[pick(random)];
  }
  // Some records carry a NUL byte after their key fields.
  if (random() % 7 == 0) record += std::string(",\0z", 3);
  return record + '\n';
}

KeyTable random_keys(std::mt19937& random) {
  KeyTable keys;
  keys.keycount = 1 + static_cast<int>(random() % 4);
  for (std::size_t k = 0; k < static_cast<std::size_t>(keys.keycount); ++k) {
    keys.keyptr[k] = static_cast<int>(random() % 6);  // up to one past the longest record
    keys.attr[k] = random() % 2 == 0 ? KeyAttribute::kCharacter : KeyAttribute::kNumeric;
    keys.order[k] = random() % 2 == 0 ? KeyOrder::kAscending : KeyOrder::kDescending;
  }
  return keys;
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

std::string encode(KeyCodec& codec, const std::string& record) {
  codec.split(record);
  std::string encoded(codec.encoded_size(), '\0');
  codec.encode(encoded.data());
  return encoded;
}

TEST(KeyCodec, AgreesWithCompareRecordsOnRandomPairs) {
  std::mt19937 random(20240611);
  for (int table = 0; table < 200; ++table) {
    const KeyTable keys = random_keys(random);
    KeyCodec codec(keys);
    for (int pair = 0; pair < 200; ++pair) {
      const std::string a = random_record(random);
      const std::string b = random_record(random);
      const std::string ka = encode(codec, a);
      const std::string kb = encode(codec, b);
      const int expected = sign(compare_records(keys, a, b));
      ASSERT_EQ(KeyCodec::compare(ka, kb), expected) << a << " vs " << b;
      ASSERT_TRUE(codec.valid(ka)) << a;
      bool a_complete = false;
      bool b_complete = false;
      const auto pa = KeyCodec::prefix(ka, &a_complete);
      const auto pb = KeyCodec::prefix(kb, &b_complete);
      // As a batch stores b (split last): the same prefix, the form kept
      // only when the prefix does not hold it.
      RunBuffer::Keys kept;
      RunBuffer::encode(codec, kept);
      ASSERT_EQ(kept.prefix, pb) << b;
      ASSERT_EQ(kept.complete, b_complete) << b;
      ASSERT_EQ(kept.encoded, b_complete ? "" : kb) << b;
      // Differing prefixes decide, and decide right; equal complete ones
      // are equal keys.
      if (pa != pb) {
        ASSERT_EQ(pa < pb ? -1 : 1, expected) << a << " vs " << b;
      } else {
        ASSERT_EQ(a_complete, b_complete) << a << " vs " << b;
        if (a_complete) {
          ASSERT_EQ(expected, 0) << a << " vs " << b;
        }
      }
    }
  }
}

// The order of a stable sort by compare_records: equal keys in input order.
TEST(RunBuffer, SortsLikeAStableSortByCompareRecords) {
  std::mt19937 random(7);
  for (int table = 0; table < 50; ++table) {
    const KeyTable keys = random_keys(random);
    KeyCodec codec(keys);
    RunBuffer run(std::size_t{1} << 30, 1'000'000);
    std::vector<std::string> records;
    for (int i = 0; i < 2000; ++i) {
      records.push_back(random_record(random));
      codec.split(records.back());
      run.add(records.back(), codec);
    }
    run.sort();
    ASSERT_EQ(run.size(), 2000);
    std::vector<std::string> sorted;
    for (std::int64_t i = 0; i < run.size(); ++i) sorted.emplace_back(run.record(i));
    std::stable_sort(records.begin(), records.end(),
                     [&keys](const std::string& a, const std::string& b) {
                       return compare_records(keys, a, b) < 0;
                     });
    ASSERT_EQ(sorted, records) << "keycount " << keys.keycount;
  }
}

TEST(RunBuffer, RoomEndsAtTheRecordLimitOrTheBudget) {
  KeyCodec codec(initial_key_table());
  const std::string record = "abc,1\n";
  codec.split(record);
  RunBuffer::Keys keys;
  RunBuffer::encode(codec, keys);
  const std::size_t cost = RunBuffer::cost(record.size(), keys.kept());

  RunBuffer by_count(std::size_t{1} << 20, 2);
  EXPECT_TRUE(by_count.has_room(cost));
  by_count.add(record, codec);
  by_count.add(record, codec);
  EXPECT_FALSE(by_count.has_room(cost));

  RunBuffer by_budget(2 * cost, 100);
  by_budget.add(record, codec);
  EXPECT_TRUE(by_budget.has_room(cost));  // exactly at the budget still fits
  by_budget.add(record, codec);
  EXPECT_FALSE(by_budget.has_room(cost));

  RunBuffer tiny(1, 100);
  EXPECT_TRUE(tiny.has_room(cost));  // an empty run takes any record
  tiny.add(record, codec);
  EXPECT_FALSE(tiny.has_room(cost));
  tiny.clear();
  EXPECT_TRUE(tiny.empty());
  EXPECT_EQ(tiny.used_bytes(), 0u);
}

}  // namespace
}  // namespace kelvorin
