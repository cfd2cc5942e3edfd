#include "sort/sort_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "records/console.h"
#include "records/reasons.h"
#include "records/rfc4180.h"
#include "records/text_file.h"
#include "records/text_split.h"
#include "sort/huge_pages.h"
#include "sort/key_codec.h"
#include "sort/merge_files.h"
#include "sort/run_buffer.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

// Records read before the input's size is weighed (see halve_batches).
constexpr std::int64_t kSizeCheckRecords = 65536;
// How often the read loop looks at the stop flag and reports progress.
constexpr std::int64_t kStopCheckInterval = 4096;
constexpr std::int64_t kProgressInterval = 65536;

SortResult interrupted() {
  return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
}

SortResult out_of_memory() {
  return {SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory)};
}

// A sorted work file: which run its records belong to and how many it holds.
struct RunFile {
  std::filesystem::path path;
  std::int64_t records = 0;
  std::int64_t run = 0;  // the run of its records
  std::int64_t seq = 0;  // files of one run in input order
};

// One call of sort_file. The input is read in batches (a run, or the part of
// one that fits the budget); each full batch is sorted and written to a work
// file, on a second thread while the next batch is read. At the end the work
// files are merged in one pass (or in passes of merge_fan_in files).
class ExternalSort {
 public:
  ExternalSort(const std::filesystem::path& input, const std::filesystem::path& sorted,
               const KeyTable& keys, SortCounts& counts, const SortOptions& options)
      : input_(input),
        sorted_(sorted),
        keys_(keys),
        counts_(counts),
        options_(options),
        console_(options.console != nullptr ? *options.console : null_console_),
        env_(options.env != nullptr ? *options.env : Env::real()),
        created_(options.created_files != nullptr ? *options.created_files : own_created_),
        codec_(keys, options.dialect),
        threaded_(effective_threads(options.threads) > 1),
        batches_{make_batch(), make_batch()} {}

  ~ExternalSort() {
    (void)wait_worker();
    wait_prefault();
  }
  ExternalSort(const ExternalSort&) = delete;
  ExternalSort& operator=(const ExternalSort&) = delete;

  SortResult run() {
    TextReader reader(env_);
    reader.keep_carriage_returns(options_.dialect.rfc4180);
    if (!reader.open(input_, TextReader::Decode::kContents)) {
      return {SortCode::kInputNotOpened, reasons::cannot_open(input_, reader.error())};
    }
    counts_ = SortCounts{};
    reader_ = &reader;
    SortResult read = read_input(reader);
    reader_ = nullptr;
    wait_prefault();
    if (!read.ok()) return fail(std::move(read));
    if (!reader.close()) {
      return fail({SortCode::kOtherFailure, reasons::cannot_read(input_, reader.error())});
    }
    if (SortResult written = wait_worker(); !written.ok()) return fail(std::move(written));
    counts_.total_records += current().size();
    if (stopped()) return fail(interrupted());
    SortResult result = files_.empty() ? finish_single_run() : finish_runs();
    return result.ok() ? result : fail(std::move(result));
  }

  // Cleans up after a failure: the work files this call made go; the input
  // and the sorted file are left alone.
  SortResult fail(SortResult result) {
    (void)wait_worker();
    release_memory();
    remove_work_files();
    return result;
  }

 private:
  RunBuffer make_batch() const {
    const std::size_t budget = effective_memory_budget(options_.memory_budget);
    std::int64_t records = std::max<std::int64_t>(options_.max_run_records, 1);
    if (options_.max_batch_records > 0) records = std::min(records, options_.max_batch_records);
    return RunBuffer(threaded_ ? budget / 2 : budget, records);
  }

  RunBuffer& current() { return batches_[static_cast<std::size_t>(current_)]; }

  // Gives back the memory of both batches and of the sort's room; only when
  // no worker runs.
  void release_memory() {
    wait_prefault();
    for (RunBuffer& batch : batches_) batch.release();
    sort_scratch_ = RunBuffer::SortScratch();
  }

  SortResult read_input(TextReader& reader) {
    const int keycount = std::clamp(keys_.keycount, 0, kMaxKeys);
    const std::int64_t run_records = std::max<std::int64_t>(options_.max_run_records, 1);
    std::int64_t in_run = 0;  // records of the current run read so far
    std::uint64_t bytes_read = 0;
    std::string_view line;
    std::string scratch;  // a line that needs changing: blanks, its last line feed
    RecordReader records(reader, options_.dialect);
    const bool strip = !options_.dialect.rfc4180;
    for (std::int64_t read = 1;; ++read) {
      const ReadStatus status = records.read(line);
      if (status == ReadStatus::kEnd) break;
      if (status == ReadStatus::kError) {
        return {SortCode::kOtherFailure, reasons::cannot_read(input_, records.error())};
      }
      // Messages count the input's lines; a record may span several.
      const std::int64_t line_number = records.first_line();
      if (read == 1 && options_.header_line != nullptr) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        *options_.header_line = std::string(line);
        continue;
      }
      // Most lines are stored as read, straight from the reader's block.
      if (strip && line.find(' ') != std::string_view::npos) {
        scratch.assign(line);
        strip_blanks(scratch);
        line = scratch;
      }
      if (line.empty() || line.back() != '\n') {
        if (line.data() != scratch.data()) scratch.assign(line);
        scratch.push_back('\n');
        line = scratch;
      }
      const int field_count = codec_.split(line);
      if (field_count < keycount) return too_short(line_number, field_count);
      if (in_run == run_records) {
        if (SortResult ended = end_batch(); !ended.ok()) return ended;
        ++run_;
        seq_ = 0;
        in_run = 0;
      }
      RunBuffer::encode(codec_, record_keys_);
      if (!current().has_room(RunBuffer::cost(line.size(), record_keys_.kept()))) {
        if (SortResult ended = end_batch(); !ended.ok()) return ended;
      }
      if (SortResult stored = store(line, line_number); !stored.ok()) return stored;
      ++in_run;
      bytes_read += line.size();
      if (in_run == kSizeCheckRecords && run_ == 0 && threaded_) halve_batches(bytes_read);
      if (read % kStopCheckInterval == 0) {
        if (stopped()) return interrupted();
        if (options_.progress && read % kProgressInterval == 0) options_.progress(line_number);
      }
    }
    return {};
  }

  // An input of several runs is sorted in batches of half a run: the last one
  // left to sort at the end is smaller, and the batches take half the memory.
  // The first batch is smaller still, so that the worker starts sooner, and
  // near the end one batch is cut short (plan_next_batch). The order is the
  // same (a run's files are merged in input order); an input of one run
  // stays one batch, sorted and streamed without a work file. Judged from the
  // input's size and the records read so far; a stream keeps whole-run batches.
  void halve_batches(std::uint64_t bytes_read) {
    // Only while the first batch is still being read (no worker yet).
    if (input_ == kStandardStream || options_.max_batch_records > 0 || !files_.empty()) return;
    FileInfo info;
    if (!env_.stat(input_, info).ok() || !info.regular || bytes_read == 0) return;
    const double records_expected = static_cast<double>(info.size) /
                                    static_cast<double>(bytes_read) *
                                    static_cast<double>(kSizeCheckRecords);
    const std::int64_t run_records = std::max<std::int64_t>(options_.max_run_records, 1);
    const std::uint64_t record_bytes = bytes_read / static_cast<std::uint64_t>(kSizeCheckRecords);
    if (records_expected < 1.5 * static_cast<double>(run_records) || run_records < 2) {
      // One batch: the other thread has nothing to do but fault in its memory.
      prefault_batches(record_bytes, static_cast<std::size_t>(records_expected * 1.1), false);
      return;
    }
    batch_records_ = run_records / 2;
    input_size_ = info.size;
    current().set_max_records(std::max(kSizeCheckRecords, run_records / 8));
    batches_[static_cast<std::size_t>(1 - current_)].set_max_records(batch_records_);
    prefault_batches(record_bytes, 0, true);
  }

  // Fresh memory costs a page fault per page at its first write, and the
  // first two batches are all fresh. A thread of its own faults in the rest
  // of this batch, all of the next and the sort's room while the reader goes
  // on, so the pages are in place; neither the reader nor the worker waits
  // for it (on a virtual machine fresh memory can take a tenth of a second).
  // `most_records`: what the input is expected to hold (0: no bound);
  // `both`: the next batch too, else only this one.
  void prefault_batches(std::uint64_t record_bytes, std::size_t most_records, bool both) {
    constexpr std::size_t kReaderMargin = std::size_t{1} << 20;  // the reader's own pages
    std::vector<std::span<char>> memory;
    try {
      memory = current().reserve_ahead(record_bytes, kReaderMargin, most_records);
      RunBuffer& next = batches_[static_cast<std::size_t>(1 - current_)];
      if (both) {
        for (const std::span<char> part : next.reserve_ahead(record_bytes, 0)) {
          memory.push_back(part);
        }
      }
      memory.push_back(both ? next.reserve_sort_room(sort_scratch_)
                            : current().reserve_sort_room(sort_scratch_, most_records));
      prefault_ = std::thread([memory = std::move(memory)] {
        for (const std::span<char> part : memory) populate(part.data(), part.size());
      });
    } catch (const std::exception&) {
      // Only a head start: without the memory or the thread the reader faults
      // the pages in itself, or runs out of memory where it would anyway.
    }
  }

  SortResult too_short(std::int64_t line_number, int field_count) {
    // The worker's console lines come first.
    if (SortResult written = wait_worker(); !written.ok()) return written;
    console_printf(console_, "ERROR RECORD %" PRId64 " TOO SHORT\n", line_number);
    console_printf(console_, "RECORD CONTAINS %d ITEMS\n", field_count);
    return {SortCode::kRecordTooShort,
            "ERROR RECORD " + std::to_string(line_number) + " TOO SHORT"};
  }

  // Adds the record to the batch. When memory runs out the batch is spilled
  // and the memory of both batches given back before the record is tried again.
  SortResult store(std::string_view record, std::int64_t line_number) {
    bool spilled = false;
    for (int attempt = 0;; ++attempt) {
      try {
        current().add(record, record_keys_);
        return {};
      } catch (const std::bad_alloc&) {
      }
      if (attempt == 2) {
        if (spilled) console_printf(console_, "reallocation error\n");
        return {SortCode::kOtherFailure,
                "not enough memory for record " + std::to_string(line_number)};
      }
      if (!current().empty()) {
        if (SortResult ended = end_batch(); !ended.ok()) return ended;
        spilled = true;
      }
      if (SortResult written = wait_worker(); !written.ok()) return written;
      release_memory();
    }
  }

  // The batch in hand is complete: it is sorted and goes to the next work
  // file, on the worker thread when there is one, and reading goes on into
  // the other batch. Reading a batch and sorting and writing one take about
  // the same time, either side the longer: when the worker is still writing
  // the batch before, this thread sorts the new one and the worker joins in
  // once its writing is done; else the worker sorts it.
  SortResult end_batch() {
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
      full.finish_sort(codec_, shared_sort_);
      sorted = true;
    }
    if (SortResult written = wait_worker(); !written.ok()) return written;
    help_wanted_.store(nullptr, std::memory_order_relaxed);
    files_.push_back(
        RunFile{run_file_path(options_.work_dir, static_cast<std::int64_t>(files_.size())),
                full.size(), run_, seq_++});
    counts_.workfile_count += 1;
    counts_.total_records += full.size();
    const RunFile& file = files_.back();
    current_ = 1 - current_;
    current().clear();
    plan_next_batch();
    if (threaded_) {
      try {
        worker_stage_.store(sorted ? WorkerStage::kWriting : WorkerStage::kSorting,
                            std::memory_order_relaxed);
        worker_ = std::thread([this, &full, file, sorted] { work_on(full, file, sorted); });
        return {};
      } catch (const std::system_error&) {
        // No thread to be had: the batch is written here instead.
        worker_stage_.store(WorkerStage::kIdle, std::memory_order_relaxed);
      }
    }
    if (!sorted) {
      if (SortResult result = sort_batch(full); !result.ok()) return result;
    }
    return write_batch(full, file);
  }

  // Sizes the batch that begins. After the last batch is read it is sorted
  // and written with no reading beside it: when the input left looks like one
  // batch or less, two thirds of it go into this batch and the rest into a
  // small last one, so that the two threads finish together.
  void plan_next_batch() {
    if (batch_records_ == 0 || reader_ == nullptr || counts_.total_records == 0) return;
    std::int64_t records = batch_records_;
    const std::uint64_t consumed = reader_->consumed();
    if (!tail_cut_ && input_size_ > consumed && consumed > 0) {
      const double per_record =
          static_cast<double>(consumed) / static_cast<double>(counts_.total_records);
      const double left = static_cast<double>(input_size_ - consumed) / per_record;
      // The estimate is off by a little either way: a quarter of slack.
      if (left <= 1.25 * static_cast<double>(batch_records_) &&
          left >= static_cast<double>(batch_records_) / 4) {
        records = std::max<std::int64_t>(static_cast<std::int64_t>(left * 2 / 3), 1);
        tail_cut_ = true;
      }
    }
    current().set_max_records(records);
  }

  // The worker's part of a batch, then its help with the next batch's sort
  // if the reading thread has started one meanwhile.
  void work_on(RunBuffer& batch, const RunFile& file, bool sorted) {
    if (!sorted) {
      worker_result_ = sort_batch(batch);
      worker_stage_.store(WorkerStage::kWriting, std::memory_order_release);
    }
    if (worker_result_.ok()) worker_result_ = write_batch(batch, file);
    worker_stage_.store(WorkerStage::kIdle, std::memory_order_release);
    if (SharedPrefixSort* job = help_wanted_.exchange(nullptr, std::memory_order_acq_rel)) {
      job->help();
    }
  }

  void wait_prefault() {
    if (prefault_.joinable()) prefault_.join();
  }

  SortResult wait_worker() {
    if (!worker_.joinable()) return {};
    worker_.join();
    return std::exchange(worker_result_, SortResult{});
  }

  // The last batch is sorted when nothing else is left to do: with a second
  // thread helping, when there is one.
  SortResult sort_last_batch(RunBuffer& batch) {
    if (!threaded_) return sort_batch(batch);
    try {
      batch.start_sort(sort_scratch_, shared_sort_);
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    }
    std::thread helper;
    try {
      helper = std::thread([this] { shared_sort_.help(); });
    } catch (const std::system_error&) {
      // No thread to be had: this one sorts every bucket.
    }
    batch.finish_sort(codec_, shared_sort_);
    if (helper.joinable()) helper.join();
    return {};
  }

  SortResult sort_batch(RunBuffer& batch) {
    try {
      batch.sort(codec_, sort_scratch_);
      return {};
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    }
  }

  // Writes the sorted batch to its run file. A spill names the file it
  // cannot create on the console, the last batch of the input does not.
  SortResult write_batch(const RunBuffer& batch, const RunFile& file, bool spilling = true) {
    try {
      console_printf(console_, "%s ", file.path.c_str());
      console_printf(console_, "%" PRId64 " RECORDS\n", batch.size());
      TextWriter writer(env_, LineEnd::kLf);
      std::optional<SortResult> created = create_work_file(writer, file.path);
      if (created) {
        if (spilling) console_printf(console_, "Open error %s\n", file.path.c_str());
        return *created;
      }
      switch (batch.write_to(writer, options_.stop, RunFormat::kRecords)) {
        case RunBuffer::WriteStatus::kStopped:
          return interrupted();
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

  // Creates a work file this call then owns; nullopt on success. Never the
  // input. The file is on the record before it exists, so that whatever
  // happens next (memory running out inside the creation) it is removed.
  std::optional<SortResult> create_work_file(TextWriter& writer,
                                             const std::filesystem::path& path) {
    if (env_.same_file(path, input_)) {
      return SortResult{SortCode::kWorkFileFailed,
                        reasons::cannot_create(path, reasons::kIsTheInput)};
    }
    {
      const std::lock_guard lock(work_files_mutex_);
      work_files_.push_back(path);
    }
    created_.add(path);
    if (writer.create(path)) return std::nullopt;
    // Not made by this call (a directory of that name, say): never removed.
    created_.forget(path);
    {
      const std::lock_guard lock(work_files_mutex_);
      work_files_.pop_back();
    }
    return SortResult{SortCode::kWorkFileFailed, reasons::cannot_create(path, writer.error())};
  }

  // Removes exactly the work files this call created; a failed removal is
  // kept in the record as a warning for the user.
  void remove_work_files() {
    const std::lock_guard lock(work_files_mutex_);
    for (const std::filesystem::path& path : work_files_) created_.remove(env_, path);
    work_files_.clear();
  }

  SortResult finish_single_run() {
    RunBuffer& batch = current();
    if (SortResult sorted = sort_last_batch(batch); !sorted.ok()) return sorted;
    sort_scratch_ = RunBuffer::SortScratch();
    TextWriter writer(env_, options_.sorted_line_end);
    if (!writer.create(sorted_)) {
      return {SortCode::kSortedFileFailed, reasons::cannot_create(sorted_, writer.error())};
    }
    switch (batch.write_to(writer, options_.stop)) {
      case RunBuffer::WriteStatus::kStopped:
        return interrupted();
      case RunBuffer::WriteStatus::kFailed:
        return {SortCode::kSortedFileFailed, reasons::cannot_write(sorted_, writer.error())};
      case RunBuffer::WriteStatus::kWritten:
        break;
    }
    if (!writer.close()) {
      return {SortCode::kSortedFileFailed, reasons::cannot_write(sorted_, writer.error())};
    }
    console_printf(console_, "\nRECORDS=%" PRId64 " ", batch.size());
    console_printf(console_, "No work file used \n");
    batch.release();
    return {};
  }

  SortResult finish_runs() {
    // The last batch: W is the number of files written before it.
    const std::int64_t last = counts_.workfile_count;
    RunBuffer& batch = current();
    files_.push_back(RunFile{run_file_path(options_.work_dir, last), batch.size(), run_, seq_++});
    if (SortResult sorted = sort_last_batch(batch); !sorted.ok()) return sorted;
    if (SortResult written = write_batch(batch, files_.back(), false); !written.ok()) {
      return written;
    }
    release_memory();
    if (SortResult merged = merge_runs(); !merged.ok()) return merged;
    console_printf(console_, "\nRECORDS=%" PRId64 "\n\r", counts_.total_records);
    console_printf(console_, "%" PRId64 " WORKFILE USED\n\r", last);
    remove_work_files();
    return {};
  }

  // Merges the run files into the sorted file: equal keys of a later run
  // first, of one run in input order. Beyond merge_fan_in files, groups of
  // neighbours in that order are merged into new work files first.
  SortResult merge_runs() {
    std::stable_sort(files_.begin(), files_.end(), [](const RunFile& a, const RunFile& b) {
      return a.run != b.run ? a.run > b.run : a.seq < b.seq;
    });
    std::vector<MergeInput> inputs;
    for (const RunFile& file : files_) {
      inputs.push_back({file.path, file.records, RunFormat::kRecords});
    }
    const std::size_t fan_in = static_cast<std::size_t>(std::max(options_.merge_fan_in, 2));
    std::int64_t next_number = static_cast<std::int64_t>(files_.size());
    const std::int64_t merges_total = count_merges(inputs.size(), fan_in);
    std::int64_t merges_done = 0;
    while (inputs.size() > fan_in) {
      std::vector<MergeInput> next;
      for (std::size_t begin = 0; begin < inputs.size(); begin += fan_in) {
        const std::size_t end = std::min(begin + fan_in, inputs.size());
        if (end - begin == 1) {
          next.push_back(inputs[begin]);
          continue;
        }
        const std::filesystem::path output = run_file_path(options_.work_dir, next_number++);
        TextWriter probe(env_);  // created here, it is on the record of this call's files
        if (std::optional<SortResult> created = create_work_file(probe, output)) {
          console_printf(console_, "merge outfile=%s\n", output.c_str());
          console_printf(console_, "Merge open error %s\n", output.c_str());
          return {SortCode::kMergeFailed, created->reason};
        }
        if (!probe.close()) {
          return {SortCode::kMergeFailed, reasons::cannot_write(output, probe.error())};
        }
        const std::span<const MergeInput> group(inputs.data() + begin, end - begin);
        std::int64_t written = 0;
        const MergeOutput target{output, {}, LineEnd::kLf, RunFormat::kRecords};
        if (SortResult merged = merge_into(group, target, merges_done++, merges_total, written);
            !merged.ok()) {
          return merged;
        }
        // Merged: the group's files are no longer needed.
        for (const MergeInput& input : group) {
          created_.remove(env_, input.path);
          const std::lock_guard lock(work_files_mutex_);
          std::erase(work_files_, input.path);
        }
        next.push_back({output, written, RunFormat::kRecords});
      }
      inputs = std::move(next);
    }
    std::int64_t written = 0;
    return merge_into(inputs, MergeOutput{sorted_, options_.sorted_name, options_.sorted_line_end},
                      merges_done, merges_total, written);
  }

  static std::int64_t count_merges(std::size_t files, std::size_t fan_in) {
    std::int64_t merges = 0;
    while (files > fan_in) {
      merges += static_cast<std::int64_t>(files / fan_in);
      files = files / fan_in + files % fan_in;
    }
    return merges + 1;
  }

  SortResult merge_into(std::span<const MergeInput> inputs, const MergeOutput& output,
                        std::int64_t done, std::int64_t total, std::int64_t& written) {
    if (stopped()) return interrupted();
    if (options_.merge_progress) options_.merge_progress(done, total);
    std::string reason;
    switch (merge_files(env_, inputs, output, keys_, console_, options_.stop, reason, written)) {
      case MergeCode::kOk:
        return {};
      case MergeCode::kStopped:
        return interrupted();
      default:
        return {SortCode::kMergeFailed, std::move(reason)};
    }
  }

  bool stopped() const {
    return options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed);
  }

  const std::filesystem::path& input_;
  const std::filesystem::path& sorted_;
  const KeyTable& keys_;
  SortCounts& counts_;
  const SortOptions& options_;
  NullConsole null_console_;
  Console& console_;
  Env& env_;
  CreatedFiles own_created_;
  CreatedFiles& created_;
  KeyCodec codec_;
  RunBuffer::Keys record_keys_;  // of the record being stored
  const bool threaded_;
  std::array<RunBuffer, 2> batches_;
  // Shared by the batches: one sort runs at a time, on either thread.
  RunBuffer::SortScratch sort_scratch_;
  int current_ = 0;
  std::int64_t run_ = 0;                // the run being read
  std::int64_t seq_ = 0;                // batches of that run so far
  const TextReader* reader_ = nullptr;  // the input's, while it is read
  // Set once the input's size is known and it holds several runs: the
  // records of a batch, the input's bytes, whether the tail was cut.
  std::int64_t batch_records_ = 0;
  std::uint64_t input_size_ = 0;
  bool tail_cut_ = false;
  std::vector<RunFile> files_;
  std::mutex work_files_mutex_;
  std::vector<std::filesystem::path> work_files_;  // made by this call and still there
  std::thread worker_;
  SortResult worker_result_;
  // Faults in the first batches' memory ahead of the reader (only advice to
  // the kernel: it writes no memory, and reading and sorting go on beside it).
  std::thread prefault_;
  // What the worker is doing: the reading thread shares a sort with it only
  // while it writes (its own sort uses sort_scratch_).
  enum class WorkerStage { kIdle, kSorting, kWriting };
  std::atomic<WorkerStage> worker_stage_{WorkerStage::kIdle};
  SharedPrefixSort shared_sort_;
  std::atomic<SharedPrefixSort*> help_wanted_{nullptr};
};

}  // namespace

SortResult sort_file(const std::filesystem::path& input_path,
                     const std::filesystem::path& sorted_path, const KeyTable& keys,
                     SortCounts& counts, const SortOptions& options) {
  // The engine reports, never throws: whatever escapes becomes result 6.
  try {
    ExternalSort sort(input_path, sorted_path, keys, counts, options);
    try {
      return sort.run();
    } catch (const std::bad_alloc&) {
      return sort.fail(out_of_memory());
    } catch (const std::exception& error) {
      return sort.fail({SortCode::kOtherFailure, error.what()});
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::exception& error) {
    return {SortCode::kOtherFailure, error.what()};
  }
}

}  // namespace kelvorin
