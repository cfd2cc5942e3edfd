// The sort against a plain reference on random inputs: a stable sort of the
// whole input by the keys (compare_records), records of a later run first.
// Small runs, batches and merge fan-ins make every path run: all in memory,
// one spill, many spills, merges in several passes, one and two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "records/keys/key_table.h"
#include "records/text/text_split.h"
#include "sort/sort_file.h"
#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::crlf;
using testing::TestDir;

// Equal numbers in different spellings, texts that are prefixes of each
// other, high bytes, blanks and quotes that the sort removes or keeps, and
// long texts alike in their first bytes, whose keys a prefix cannot hold.
const std::vector<std::string> kFields = {
    "1", "1.0", "01", "1e0", "-0", "0", "", "a", "ab", "abc", "b", "\x81@", "2", "10", "9", "-3",
    "+INF", "x9", " 1 ", "a b", "\"q,1\"", "z", "0.5", "1e999", "1a", "B", "\xE0\x40",
    "customer-0000000000000000000001", "customer-0000000000000000000002",
    // Past the prefix's later windows too,
    // with NUL and Shift-JIS bytes late.
    std::string(99, 'k'), std::string(99, 'k') + "\x83\x7C",
    std::string(100, 'k') + std::string(1, '\0'), std::string(130, 'k') + "\x82\xA0",
    std::string(130, 'k') + std::string("\0\x01", 2)};

struct Record {
  std::string stored;  // blanks removed, line feed at the end
  std::int64_t run = 0;
};

KeyTable random_keys(std::mt19937& random) {
  KeyTable keys = initial_key_table();
  keys.keycount = 1 + static_cast<int>(random() % 3);
  for (std::size_t k = 0; k < static_cast<std::size_t>(keys.keycount); ++k) {
    keys.keyptr[k] = static_cast<int>(random() % 4);
    keys.attr[k] = random() % 2 == 0 ? KeyAttribute::kCharacter : KeyAttribute::kNumeric;
    keys.order[k] = random() % 2 == 0 ? KeyOrder::kAscending : KeyOrder::kDescending;
  }
  return keys;
}

// With `skew`, half the lines share one key in every field a key may take,
// told apart by their number after it.
std::string random_line(std::mt19937& random, int keycount, bool skew = false, int number = 0) {
  if (skew && random() % 2 == 0) return "k,k,k,k," + std::to_string(number);
  const int count = keycount + static_cast<int>(random() % 3);
  std::string line;
  for (int f = 0; f < count; ++f) {
    if (f > 0) line += ',';
    line += kFields[random() % kFields.size()];
  }
  return line;
}

// Sorts `lines` random lines with these options and checks the sorted file
// against the reference, the count and that no work file is left.
void sort_and_compare(std::mt19937& random, const KeyTable& keys, const SortOptions& options,
                      int lines, bool skew = false) {
  std::string input;
  std::vector<Record> records;
  for (int i = 0; i < lines; ++i) {
    const std::string line = random_line(random, keys.keycount, skew, i);
    input += line + (random() % 3 == 0 ? "\r\n" : "\n");
    std::string stored = line;
    strip_blanks(stored);
    records.push_back({stored + "\n", i / options.max_run_records});
  }
  std::stable_sort(records.begin(), records.end(), [&keys](const Record& a, const Record& b) {
    const int order = compare_records(keys, a.stored, b.stored);
    return order != 0 ? order < 0 : a.run > b.run;
  });
  std::string expected;
  for (const Record& record : records) expected += record.stored;

  TestDir dir;
  dir.write("input", input);
  SortOptions sort_options = options;
  sort_options.work_dir = dir.path();
  SortCounts counts;
  const SortResult result = sort_file(dir / "input", dir / "sorted", keys, counts, sort_options);
  SCOPED_TRACE(std::to_string(lines) + " lines, run " + std::to_string(options.max_run_records) +
               ", batch " + std::to_string(options.max_batch_records) + ", fan-in " +
               std::to_string(options.merge_fan_in) + ", threads " +
               std::to_string(options.threads) + ", blocks " +
               std::to_string(options.work_block_bytes) + ", ranges " +
               std::to_string(options.merge_range_bytes) + (skew ? ", skewed" : ""));
  ASSERT_TRUE(result.ok()) << result.reason;
  ASSERT_EQ(dir.read("sorted"), crlf(expected));
  EXPECT_EQ(counts.total_records, lines);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"input", "sorted"}));
}

TEST(SortDifferential, AgreesWithAStableSortOfTheWholeInput) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const KeyTable keys = random_keys(random);
    SortOptions options;
    const std::int64_t run_sizes[] = {1, 3, 17, 50, 1'000'000};
    options.max_run_records = run_sizes[random() % 5];
    const std::int64_t batch_sizes[] = {0, 1, 4, 9};
    options.max_batch_records = batch_sizes[random() % 4];
    options.merge_fan_in = static_cast<int>(2 + random() % 4);
    const std::size_t thread_counts[] = {1, 2, 3, 8};
    options.threads = thread_counts[random() % 4];
    const int lines = static_cast<int>(random() % 300);
    sort_and_compare(random, keys, options, lines);
  }
}

// Work files slow to close keep the second thread writing while the first
// has read the next batch: that batch's sort is then shared by the threads,
// in batches large enough to cut into buckets.
TEST(SortDifferential, AgreesWhenTheThreadsShareEachSort) {
  std::mt19937 random(1214);
  testing::Fault slow;
  slow.slow_close = std::chrono::milliseconds(20);
  testing::FaultEnv env(slow);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const KeyTable keys = random_keys(random);
    SortOptions options;
    options.env = &env;
    options.max_run_records = round % 2 == 0 ? 1'000'000 : 700;
    options.max_batch_records = 300;
    options.threads = round < 3 ? 2 : 8;
    sort_and_compare(random, keys, options, 2000);
  }
}

// Work files of small blocks and ranges of a few bytes: the last merge is
// cut into many ranges, also where one key holds half the records, and the
// merges of a pass run side by side.
TEST(SortDifferential, AgreesWhenTheLastMergeIsCutIntoRanges) {
  std::mt19937 random(2026);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const KeyTable keys = random_keys(random);
    SortOptions options;
    const std::int64_t run_sizes[] = {40, 300, 1'000'000};
    options.max_run_records = run_sizes[random() % 3];
    const std::int64_t batch_sizes[] = {0, 37, 200};
    options.max_batch_records = batch_sizes[random() % 3];
    options.merge_fan_in = round % 3 == 0 ? 3 : 64;
    const std::size_t thread_counts[] = {4, 5, 8};
    options.threads = thread_counts[random() % 3];
    const std::size_t block_sizes[] = {1, 100, 2000};
    options.work_block_bytes = block_sizes[random() % 3];
    const std::size_t range_sizes[] = {1, 300, 3000};
    options.merge_range_bytes = range_sizes[random() % 3];
    sort_and_compare(random, keys, options, 300 + static_cast<int>(random() % 2000),
                     round % 2 == 0);
  }
}

// Batches large enough that their work files are put together in parts on
// the pool's workers, with blocks of the format's size and of a few bytes.
TEST(SortDifferential, AgreesWhenAWorkFileIsPutTogetherInParts) {
  std::mt19937 random(20270102);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const KeyTable keys = random_keys(random);
    SortOptions options;
    options.max_run_records = 70'000;
    options.threads = round == 0 ? 2 : 8;
    options.work_block_bytes = round == 2 ? 100 : 0;
    sort_and_compare(random, keys, options, 150'000);
  }
}

}  // namespace
}  // namespace kelvorin
