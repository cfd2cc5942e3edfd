// How many records each batch of the sort holds: pure arithmetic on the
// input's size and what has been read of it, so that it can be checked
// against a table. The order of the output never depends on it (a run's
// batches are merged in input order); only how the two threads share work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorin {

// Records read before the input's size is weighed.
inline constexpr std::int64_t kSizeCheckRecords = 65536;

struct BatchPlan {
  // The input looks like one run or less: it stays one batch, sorted and
  // written at the end with no work file.
  bool one_batch = false;
  // Records the input is expected to hold, as judged so far.
  std::size_t expected_records = 0;
  // Otherwise: records of the batch being read (small, so that the worker
  // starts soon) and of each batch after it (half a run, so that the last
  // batch, sorted with no reading beside it, is small).
  std::int64_t first_batch = 0;
  std::int64_t batch = 0;
};

// The plan after `records_read` records of `bytes_read` bytes of an input of
// `input_size` bytes, with runs of `run_records` records.
BatchPlan plan_batches(std::uint64_t input_size, std::uint64_t bytes_read,
                       std::int64_t records_read, std::int64_t run_records);

// Records of the batch that begins, once `consumed` bytes of the input have
// given `records_read` records. When the rest of the input looks like one
// batch or less (a quarter of slack either way), two thirds of it go into
// this batch and the rest into a small last one, so that both threads finish
// together; `tail_cut` is set then, and no later batch is cut again.
std::int64_t next_batch_records(std::int64_t batch_records, std::uint64_t input_size,
                                std::uint64_t consumed, std::int64_t records_read, bool& tail_cut);

}  // namespace kelvorin
