/*
 * Estimates the whole input from the bytes and records read so far, to choose the batch sizes at
 * the start and to shorten one batch near the end.
 */
#include "sort/batch_plan.h"

#include <algorithm>

namespace kelvorin {

BatchPlan plan_batches(std::uint64_t input_size, std::uint64_t bytes_read,
                       std::int64_t records_read, std::int64_t run_records) {
  BatchPlan plan;
  if (bytes_read == 0 || records_read <= 0) {
    plan.one_batch = true;
    return plan;
  }
  const double expected = static_cast<double>(input_size) / static_cast<double>(bytes_read) *
                          static_cast<double>(records_read);
  plan.expected_records = static_cast<std::size_t>(expected);
  run_records = std::max<std::int64_t>(run_records, 1);
  // With run_records at 1000, an estimate of 1400 records stays one batch, while 1600 gives
  // batches of 500.
  if (expected < 1.5 * static_cast<double>(run_records) || run_records < 2) {
    plan.one_batch = true;
    return plan;
  }
  plan.batch = run_records / 2;
  plan.first_batch = std::max(kSizeCheckRecords, run_records / 8);
  return plan;
}

std::int64_t next_batch_records(std::int64_t batch_records, std::uint64_t input_size,
                                std::uint64_t consumed, std::int64_t records_read, bool& tail_cut) {
  if (tail_cut || input_size <= consumed || consumed == 0 || records_read <= 0) {
    return batch_records;
  }
  const double per_record = static_cast<double>(consumed) / static_cast<double>(records_read);
  const double left = static_cast<double>(input_size - consumed) / per_record;
  const auto batch = static_cast<double>(batch_records);
  // For a batch of 400, an estimated 300 records left lie between 100 and 500, so this batch is
  // cut to 200 and about 100 remain for the next. tail_cut keeps this from happening twice.
  if (left > 1.25 * batch || left < batch / 4) return batch_records;
  tail_cut = true;
  return std::max<std::int64_t>(static_cast<std::int64_t>(left * 2 / 3), 1);
}

}  // namespace kelvorin
