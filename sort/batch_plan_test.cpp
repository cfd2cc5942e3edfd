#include "sort/batch_plan.h"

#include <gtest/gtest.h>

namespace kelvorin {
namespace {

TEST(PlanBatches, OneRunOrLessStaysOneBatch) {
  struct Case {
    std::uint64_t input_size;
    std::uint64_t bytes_read;
    std::int64_t records_read;
    std::int64_t run_records;
    bool one_batch;
    std::size_t expected_records;
    std::int64_t first_batch;
    std::int64_t batch;
  };
  const Case cases[] = {
      // 32 bytes a record: 1,000,000 expected, below one and a half runs.
      {32'000'000, 2'097'152, 65536, 1'000'000, true, 1'000'000, 0, 0},
      // 1,499,999 expected: still one batch.
      {47'999'968, 2'097'152, 65536, 1'000'000, true, 1'499'999, 0, 0},
      // 5,000,000 expected: half-run batches, the first an eighth of a run.
      {160'000'000, 2'097'152, 65536, 1'000'000, false, 5'000'000, 125'000, 500'000},
      // Small runs: the first batch is never below the records already read.
      {3'200'000, 2'097'152, 65536, 10'000, false, 100'000, 65536, 5'000},
      // Runs of one record cannot be halved.
      {3'200'000, 2'097'152, 65536, 1, true, 100'000, 0, 0},
      // Nothing read yet: nothing to judge by.
      {3'200'000, 0, 0, 1'000'000, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const BatchPlan plan = plan_batches(c.input_size, c.bytes_read, c.records_read, c.run_records);
    EXPECT_EQ(plan.one_batch, c.one_batch) << c.input_size;
    EXPECT_EQ(plan.expected_records, c.expected_records) << c.input_size;
    EXPECT_EQ(plan.first_batch, c.first_batch) << c.input_size;
    EXPECT_EQ(plan.batch, c.batch) << c.input_size;
  }
}

TEST(NextBatchRecords, TheTailIsCutOnceIntoTwoThirdsAndARest) {
  struct Case {
    std::uint64_t input_size;
    std::uint64_t consumed;
    std::int64_t records_read;
    bool cut_before;
    std::int64_t records;
    bool cut_after;
  };
  // 32 bytes a record, batches of 500,000.
  const Case cases[] = {
      {160'000'000, 16'000'000, 500'000, false, 500'000, false},     // far from the end
      {160'000'000, 144'000'000, 4'500'000, false, 333'333, true},   // 500,000 left
      {160'000'000, 140'000'000, 4'375'000, false, 416'666, true},   // 625,000 left: the slack
      {160'000'000, 139'999'968, 4'374'999, false, 500'000, false},  // 625,001 left: too many
      {160'000'000, 156'000'000, 4'875'000, false, 83'333, true},    // 125,000 left: a quarter
      {160'000'000, 156'032'000, 4'876'000, false, 500'000, false},  // fewer: the last batch
      {160'000'000, 144'000'000, 4'500'000, true, 500'000, true},    // cut already
      {160'000'000, 160'000'000, 5'000'000, false, 500'000, false},  // all read
  };
  for (const Case& c : cases) {
    bool cut = c.cut_before;
    EXPECT_EQ(next_batch_records(500'000, c.input_size, c.consumed, c.records_read, cut), c.records)
        << c.consumed;
    EXPECT_EQ(cut, c.cut_after) << c.consumed;
  }
}

}  // namespace
}  // namespace kelvorin
