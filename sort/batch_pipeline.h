// The two batches of records in memory and the work between them: while the
// reading thread fills one batch, a task of the job's pool sorts the other,
// with every idle worker's help, and writes it to its work file. Reading a
// batch and sorting and writing one take about the same time, either side
// the longer: when the batch before is still being written, the reading
// thread sorts the new one with the idle workers, and the writer joins in once
// its writing is done. Without a pool, or one without workers, every step
// runs on the caller's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/files/console.h"
#include "records/files/env.h"
#include "records/files/text_file.h"
#include "records/task_pool.h"
#include "sort/key_codec.h"
#include "sort/prefix_sort.h"
#include "sort/run_buffer.h"
#include "sort/sort_file.h"
#include "sort/sort_options.h"
#include "sort/work_files.h"

namespace kelvorin {

class BatchPipeline {
 public:
  // `pool` may be nullptr; with workers it makes the pipeline threaded.
  BatchPipeline(const SortOptions& options, Env& env, RunFiles& files, Console& console,
                TaskPool* pool);
  // Waits for the worker and the faulting thread.
  ~BatchPipeline();
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;

  // The batch being filled, and the other one.
  RunBuffer& current() { return batches_[static_cast<std::size_t>(current_)]; }
  RunBuffer& other() { return batches_[static_cast<std::size_t>(1 - current_)]; }

  // The batch in hand is complete: it is sorted and written to `file`, on the
  // worker when there is one (or no thread can be had), and filling goes on
  // in the other batch, now empty; file.bytes is filled in once it is
  // written (`file` must stay where it is). A failure of the worker's
  // previous batch is returned here.
  SortResult end_batch(RunFile& file);
  // Waits for the worker; its result.
  SortResult wait_worker();
  // Sorts the current batch, the last of the input, with the worker's help.
  SortResult sort_last_batch();
  // Writes a sorted batch to its new work file and fills in file.bytes. A
  // spill names the file it cannot create on the console, the last batch of
  // the input does not.
  SortResult write_batch(const RunBuffer& batch, RunFile& file, bool spilling);

  bool threaded() const { return threaded_; }

  // Fresh memory costs a page fault per page at its first write, and the
  // first two batches are all fresh. A task of its own faults in the rest
  // of the current batch (at most `most_records` records of about
  // `record_bytes`; 0: no bound), with `both` all of the other one too, and
  // the sort's room, while reading goes on; nobody waits for it. Without
  // `text_too`, only the tables and the sort's room: records that come in
  // blocks the batch adopts (RunBuffer::adopt) need no chunks of its own.
  void prefault(std::uint64_t record_bytes, std::size_t most_records, bool both,
                bool text_too = true);
  void wait_prefault();

  // Gives back the memory of both batches and of the sort's room; only when
  // no worker runs.
  void release_memory();

 private:
  SortResult sort_batch(RunBuffer& batch);
  // Sorts the batch with shared_sort_, with every idle worker's help.
  SortResult sort_shared(RunBuffer& batch);
  // Ends a sort started on shared_sort_ here, with `helpers` tasks helping.
  void finish_shared(RunBuffer& batch, std::size_t helpers);
  void work_on(RunBuffer& batch, RunFile& file, bool sorted);

  const SortOptions& options_;
  Env& env_;
  RunFiles& files_;
  Console& console_;
  TaskPool* const pool_;
  const bool threaded_;
  std::array<RunBuffer, 2> batches_;
  int current_ = 0;
  // Shared by the batches: one sort runs at a time, on either thread.
  RunBuffer::SortScratch sort_scratch_;
  TaskGroup worker_;  // the sorting and writing of the batch before
  SortResult worker_result_;
  // Faults in the first batches' memory ahead of the reader (only advice to
  // the kernel: it writes no memory, and reading and sorting go on beside it).
  TaskGroup prefault_;
  // What the worker is doing: the reading thread shares a sort with it only
  // while it writes (its own sort uses sort_scratch_).
  enum class WorkerStage { kIdle, kSorting, kWriting };
  std::atomic<WorkerStage> worker_stage_{WorkerStage::kIdle};
  SharedPrefixSort shared_sort_;
  std::atomic<SharedPrefixSort*> help_wanted_{nullptr};
};

}  // namespace kelvorin
