// What the caller of the sort chooses: where the work files go, how much
// memory a run may take, where the diagnostics go, and how to stop early.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "records/console.h"
#include "records/created_files.h"
#include "records/env.h"

namespace kelvorin {

inline constexpr std::int64_t kMaxRunRecords = 1'000'000;
// The least budget a job asks for: a smaller one (a typo such as 64 for 64M)
// would make a work file of a few records each, so the job raises it to this.
inline constexpr std::size_t kMinMemoryBudget = std::size_t{1} << 20;

// A quarter of the machine's physical memory, at least 64 MiB and at most 4 GiB.
std::size_t default_memory_budget();

struct SortOptions {
  // The file system; nullptr: the real one.
  Env* env = nullptr;
  // Where the files the sort creates are recorded so that exactly they are
  // removed, also by a clean-up on another thread; nullptr: the sort keeps
  // its own record.
  CreatedFiles* created_files = nullptr;
  // Directory of the numbered work files and SORTWORK.MRG.
  std::filesystem::path work_dir = ".";
  // Bytes a run's records may take (their texts, keys and table entries)
  // before the run is spilled; 0 means default_memory_budget().
  std::size_t memory_budget = 0;
  // Records a run holds at most.
  std::int64_t max_run_records = kMaxRunRecords;
  // Where the console lines go; nullptr drops them.
  Console* console = nullptr;
  // Set from another thread or a signal handler to stop the sort; it then
  // cleans up and returns SortCode::kInterrupted.
  const std::atomic<bool>* stop = nullptr;
  // Called now and then with the number of records read so far.
  std::function<void(std::int64_t records_read)> progress;
  // Called before each merge of the work files with the merges done so far
  // and the merges in all.
  std::function<void(std::int64_t merges_done, std::int64_t merges_total)> merge_progress;
  // When set, the first line of the input is a header, not a record: it is
  // neither sorted nor counted nor checked, and is stored here as read (line
  // ends translated, its line feed removed, blanks kept). Left empty when the
  // input has no line at all. Line numbers in messages still count it.
  std::optional<std::string>* header_line = nullptr;
};

}  // namespace kelvorin
