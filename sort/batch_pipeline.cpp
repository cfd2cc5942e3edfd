#include "sort/batch_pipeline.h"

#include <algorithm>

#include <cinttypes>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "records/reasons.h"
#include "sort/huge_pages.h"

namespace kelvorin {
namespace {

SortResult out_of_memory() {
  return {SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory)};
}

// When threaded, both batches hold records at once, so each gets half the budget. The record limit
// is at least 1, and a positive max_batch_records can only lower it: 1000 with 300 gives 300, 1000
// with 0 stays 1000.
RunBuffer make_batch(const SortOptions& options, bool threaded) {
  const std::size_t budget = effective_memory_budget(options.memory_budget);
  std::int64_t records = std::max<std::int64_t>(options.max_run_records, 1);
  if (options.max_batch_records > 0) records = std::min(records, options.max_batch_records);
  return RunBuffer(threaded ? budget / 2 : budget, records);
}

}  // namespace

BatchPipeline::BatchPipeline(const SortOptions& options, Env& env, RunFiles& files,
                             Console& console, TaskPool* pool)
    : options_(options),
      env_(env),
      files_(files),
      console_(console),
      pool_(pool != nullptr && pool->workers() > 0 ? pool : nullptr),
      threaded_(pool_ != nullptr),
      batches_{make_batch(options, threaded_), make_batch(options, threaded_)},
      worker_(pool_),
      prefault_(pool_) {
  shared_sort_.set_pool(pool_);
}

// The threads use members of this object, and destroying a joinable std::thread ends the program.
// A failure still held for the worker is dropped here, so a caller who needs it calls wait_worker
// first.
BatchPipeline::~BatchPipeline() {
  (void)wait_worker();
  wait_prefault();
}

void BatchPipeline::release_memory() {
  // The faulting thread holds spans into the memory released below.
  wait_prefault();
  for (RunBuffer& batch : batches_) batch.release();
  sort_scratch_ = RunBuffer::SortScratch();
}

void BatchPipeline::prefault(std::uint64_t record_bytes, std::size_t most_records, bool both,
                             bool text_too) {
  constexpr std::size_t kReaderMargin = std::size_t{1} << 20;  // the reader's own pages
  std::vector<std::span<char>> memory;
  try {
    memory = current().reserve_ahead(record_bytes, kReaderMargin, most_records, text_too);
    if (both) {
      for (const std::span<char> part : other().reserve_ahead(record_bytes, 0, 0, text_too)) {
        memory.push_back(part);
      }
    }
    memory.push_back(both ? other().reserve_sort_room(sort_scratch_)
                          : current().reserve_sort_room(sort_scratch_, most_records));
    if (pool_ == nullptr) return;
    // Ahead of the keying: the reader soon stores into this memory. In parts,
    // so that every idle worker takes a share: one thread faulting a batch in
    // alone is slower than the reader that follows it.
    constexpr std::size_t kPart = std::size_t{8} << 20;
    std::vector<std::span<char>> parts;
    for (const std::span<char> memory_part : memory) {
      for (std::size_t at = 0; at < memory_part.size(); at += kPart) {
        parts.push_back(memory_part.subspan(at, std::min(kPart, memory_part.size() - at)));
      }
    }
    // Each goes before the tasks queued: the last posted, the memory's start
    // where the reader stores first, is taken first.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      prefault_.run([part = *part] { populate(part.data(), part.size()); }, true);
    }
  } catch (const std::exception&) {
    // Only a head start: without the memory or the thread the reader faults
    // the pages in itself, or runs out of memory where it would anyway.
  }
}

void BatchPipeline::wait_prefault() {
  prefault_.wait();
}

SortResult BatchPipeline::end_batch(RunFile& file) {
  RunBuffer& full = current();
  bool sorted = false;
  if (worker_stage_.load(std::memory_order_acquire) == WorkerStage::kWriting) {
    try {
      full.start_sort(sort_scratch_, shared_sort_);
    } catch (const std::bad_alloc&) {
      if (SortResult written = wait_worker(); !written.ok()) return written;
      return out_of_memory();
    }
    help_wanted_.store(&shared_sort_, std::memory_order_release);
    // One worker is writing: the others help now, it once it is done.
    finish_shared(full, pool_->workers() - 1);
    sorted = true;
  }
  if (SortResult written = wait_worker(); !written.ok()) return written;
  help_wanted_.store(nullptr, std::memory_order_relaxed);
  if (!threaded_) {
    // One thread fills the batch it has just written again: a second batch
    // would only hold its memory.
    if (SortResult result = sort_batch(full); !result.ok()) return result;
    SortResult written = write_batch(full, file, true);
    full.clear();
    return written;
  }
  current_ = 1 - current_;
  current().clear();
  worker_stage_.store(sorted ? WorkerStage::kWriting : WorkerStage::kSorting,
                      std::memory_order_relaxed);
  worker_.run([this, &full, &file, sorted] { work_on(full, file, sorted); });
  return {};
}

// The worker's part of a batch, then its help with the next batch's sort if
// the reading thread has started one meanwhile.
void BatchPipeline::work_on(RunBuffer& batch, RunFile& file, bool sorted) {
  if (!sorted) {
    worker_result_ = sort_shared(batch);
    worker_stage_.store(WorkerStage::kWriting, std::memory_order_release);
  }
  if (worker_result_.ok()) worker_result_ = write_batch(batch, file, true);
  worker_stage_.store(WorkerStage::kIdle, std::memory_order_release);
  if (SharedPrefixSort* job = help_wanted_.exchange(nullptr, std::memory_order_acq_rel)) {
    job->help();
  }
}

SortResult BatchPipeline::wait_worker() {
  worker_.wait();
  return std::exchange(worker_result_, SortResult{});
}

SortResult BatchPipeline::sort_last_batch() {
  RunBuffer& batch = current();
  if (!threaded_) {
    SortResult result = sort_batch(batch);
    sort_scratch_ = RunBuffer::SortScratch();
    return result;
  }
  SortResult result = sort_shared(batch);
  sort_scratch_ = RunBuffer::SortScratch();
  return result;
}

SortResult BatchPipeline::sort_shared(RunBuffer& batch) {
  try {
    batch.start_sort(sort_scratch_, shared_sort_);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  finish_shared(batch, pool_->workers());
  return {};
}

void BatchPipeline::finish_shared(RunBuffer& batch, std::size_t helpers) {
  // Helpers that start after the last bucket is taken return at once; the
  // group is waited for before the sort is started again.
  TaskGroup helping(pool_);
  for (std::size_t i = 0; i < helpers; ++i) helping.run([this] { shared_sort_.help(); });
  batch.finish_sort(shared_sort_);
}

SortResult BatchPipeline::sort_batch(RunBuffer& batch) {
  try {
    batch.sort(sort_scratch_);
    return {};
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

SortResult BatchPipeline::write_batch(const RunBuffer& batch, RunFile& file, bool spilling) {
  try {
    console_printf(console_, "%s ", file.path.c_str());
    console_printf(console_, "%" PRId64 " RECORDS\n", batch.size());
    std::unique_ptr<WritableFile> made;
    if (const IoStatus status = files_.create(file.number, made); !status.ok()) {
      if (spilling) console_printf(console_, "Open error %s\n", file.path.c_str());
      return {SortCode::kWorkFileFailed, reasons::cannot_create(file.path, status.message())};
    }
    TextWriter writer(env_, LineEnd::kLf);
    writer.adopt(std::move(made));
    file.index.clear();
    switch (batch.write_to(writer, options_.stop, RunFormat::kRecords, &file.bytes,
                           files_.owner(file.number), &file.index, options_.work_block_bytes,
                           pool_)) {
      case RunBuffer::WriteStatus::kStopped:
        return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
      case RunBuffer::WriteStatus::kFailed:
        return {SortCode::kWorkFileFailed, reasons::cannot_write(file.path, writer.error())};
      case RunBuffer::WriteStatus::kWritten:
        break;
    }
    if (!writer.close()) {
      return {SortCode::kWorkFileFailed, reasons::cannot_write(file.path, writer.error())};
    }
    return {};
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::exception& error) {
    return {SortCode::kOtherFailure, error.what()};
  }
}

}  // namespace kelvorin
