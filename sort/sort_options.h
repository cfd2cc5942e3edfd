// What the caller of the sort chooses: where the work files go, how much
// memory the sort may take, how many threads, where the diagnostics go, and
// how to stop early.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "records/files/console.h"
#include "records/files/created_files.h"
#include "records/files/env.h"
#include "records/files/text_file.h"
#include "records/text/csv_dialect.h"
#include "records/text/field_projection.h"

namespace kelvorin {

class TaskPool;
class WorkFolder;

// Records of one run: equal keys keep their input order within a run, and
// records of a later run come before equal records of an earlier one.
inline constexpr std::int64_t kMaxRunRecords = 1'000'000;
// The least budget: a smaller one (a typo such as 64 for 64M) would make a
// work file of a few records each, so it is raised to this.
inline constexpr std::size_t kMinMemoryBudget = std::size_t{1} << 20;
// Files one merge reads at once; more work files are merged in passes.
inline constexpr int kDefaultMergeFanIn = 64;

// A quarter of the machine's physical memory, at most 256 MiB: enough for two
// runs of a million typical records, one read while the other is written.
std::size_t default_memory_budget();

// The budget the sort works with: 0 gives the default, and anything below
// kMinMemoryBudget is raised to it.
std::size_t effective_memory_budget(std::size_t requested);

// The threads the sort uses: 0 gives the processors the process may run on
// (taskset and container limits count).
std::size_t effective_threads(std::size_t requested);
// The workers of a job's pool for that many threads: none for one thread,
// whose job runs wholly on its own thread; else one a thread, beside the
// thread that reads.
std::size_t pool_workers(std::size_t threads);

struct SortOptions {
  // The file system; nullptr: the real one.
  Env* env = nullptr;
  // Where the files the sort creates are recorded so that exactly they are
  // removed, also by a clean-up on another thread; nullptr: the sort keeps
  // its own record.
  CreatedFiles* created_files = nullptr;
  // Directory of the numbered work files.
  std::filesystem::path work_dir = ".";
  // The job's private work folder (sort/work_files.h), which then holds the
  // work files instead; nullptr: they go straight into work_dir.
  WorkFolder* work_folder = nullptr;
  // Bytes the records in memory may take (texts, keys and table entries)
  // before they are sorted and spilled to a work file; see
  // effective_memory_budget. With two threads each of the two batches in
  // flight gets half.
  std::size_t memory_budget = 0;
  // 0: the machine's cores. With two or more, the next records are read while
  // the last batch is sorted and written.
  std::size_t threads = 0;
  // The job's threads; nullptr: the sort makes a pool of its own for
  // `threads`. With a pool of no workers everything runs on the caller's.
  TaskPool* pool = nullptr;
  // Records of one run (the order of equal keys depends on it, nothing else).
  std::int64_t max_run_records = kMaxRunRecords;
  // For tests: records one batch in memory holds at most (0: no limit but
  // the budget), and files one merge reads at once (at least 2).
  std::int64_t max_batch_records = 0;
  int merge_fan_in = kDefaultMergeFanIn;
  // For tests: the bytes of a work file's block (0: the format's own), and
  // of the sorted text each range of a cut last merge should hold (0: a few
  // MiB), so that small inputs are cut into many ranges.
  std::size_t work_block_bytes = 0;
  std::size_t merge_range_bytes = 0;
  // How the sorted output's lines end: a stream only the compaction reads
  // takes bare line feeds. Work files have a format of their own (run_file.h).
  LineEnd sorted_line_end = LineEnd::kCrLf;
  // Where the console lines go; nullptr drops them.
  Console* console = nullptr;
  // Set from another thread or a signal handler to stop the sort; it then
  // cleans up and returns SortCode::kInterrupted.
  const std::atomic<bool>* stop = nullptr;
  // Called now and then with the number of records read so far.
  std::function<void(std::int64_t records_read)> progress;
  // Called once the whole input is read, with the records it held.
  std::function<void(std::int64_t records)> input_read;
  // Called before each merge of the work files with the merges done so far
  // and the merges in all.
  std::function<void(std::int64_t merges_done, std::int64_t merges_total)> merge_progress;
  // The input's line number of the first line the sort reads (2 after a
  // header line the caller took): messages name lines as an editor counts them.
  std::int64_t first_line_number = 1;
  // How records are cut into fields and where they end (records/text/rfc4180.h).
  CsvDialect dialect;
  // A Ctrl-Z before the input's last byte ends the input there, with a
  // warning in SortCounts (reasons::input_ends_at_ctrl_z); when set (--strict)
  // it fails the sort instead (kOtherFailure) with that reason.
  bool fail_at_ctrl_z = false;
  // The fields the sorted output must keep; the others may be emptied where
  // they stand (records/text/field_projection.h), which keeps positions and field
  // counts: for a sorted stream whose reader needs only those. It must hold
  // every key field and cut at least the fields the keys need, else records
  // stay whole. Records that cannot be cut in place, and every record of an
  // input where cutting would save little, are kept whole too. By default
  // every record is kept whole.
  FieldSelection kept_fields;
};

}  // namespace kelvorin
