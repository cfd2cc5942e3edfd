#include "sort/sort_file.h"

#include <algorithm>
#include <cinttypes>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/files/console.h"
#include "records/reasons.h"
#include "records/task_pool.h"
#include "records/text/rfc4180.h"
#include "records/text/text_split.h"
#include "sort/batch_pipeline.h"
#include "sort/batch_plan.h"
#include "sort/input_chunk.h"
#include "sort/key_codec.h"
#include "sort/merge_cascade.h"
#include "sort/run_buffer.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

// How often the read loop looks at the stop flag and reports progress.
constexpr std::int64_t kStopCheckInterval = 4096;
constexpr std::int64_t kProgressInterval = 65536;
// Records are cut down to the fields kept only where that leaves at most six
// tenths of their bytes, as judged on the first records.
constexpr std::uint64_t kMostKeptTenths = 6;
// The bytes after a Ctrl-Z that a stream or compressed input is read on for
// to count them; past it the warning says "at least".
constexpr std::uint64_t kUnreadCountLimit = 100'000'000;

SortResult interrupted() {
  return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
}

// "256 MiB", "1536 KiB" or "1000000 bytes": the budget as the user set it.
std::string budget_text(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (std::size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Whether a selection of fields keeps every key field and cuts as many fields
// as the keys need: the keys are encoded from the same cut. Any other keeps
// records whole, so that the cut is always the one its caller asked for.
bool keeps_keys(const FieldSelection& kept, const KeyTable& keys) {
  if (kept.keeps_all() || kept.field_limit < fields_needed(keys)) return false;
  for (int k = 0; k < std::clamp(keys.keycount, 0, kMaxKeys); ++k) {
    const int position = keys.keyptr[static_cast<std::size_t>(k)] + 1;
    if (std::find(kept.positions.begin(), kept.positions.end(), position) == kept.positions.end()) {
      return false;
    }
  }
  return true;
}

// One call of sort_file: the input read in batches (a run, or the part of one
// that fits the budget); each full batch is sorted and written to a work
// file by the pipeline; at the end the batch in hand goes straight to the
// sorted output (no work file was needed) or to a work file of its own, and
// the work files are merged into the sorted output.
class ExternalSort {
 public:
  ExternalSort(TextReader& input, const std::filesystem::path& input_name, SortedOutput& sorted,
               const KeyTable& keys, SortCounts& counts, const SortOptions& options)
      : input_(input),
        input_name_(input_name),
        sorted_(sorted),
        keys_(keys),
        counts_(counts),
        options_(options),
        console_(options.console != nullptr ? *options.console : null_console_),
        env_(options.env != nullptr ? *options.env : Env::real()),
        created_(options.created_files != nullptr ? *options.created_files : own_created_),
        plain_folder_(env_, created_, options.work_dir, false),
        run_files_(env_, created_,
                   options.work_folder != nullptr ? *options.work_folder : plain_folder_),
        codec_(keys, options.dialect),
        keycount_(std::clamp(keys.keycount, 0, kMaxKeys)),
        run_records_(std::max<std::int64_t>(options.max_run_records, 1)),
        pool_(options.pool != nullptr ? options.pool : make_pool(options)),
        pipeline_(options, env_, run_files_, console_, pool_),
        threaded_(pipeline_.threaded()) {
    if (keeps_keys(options.kept_fields, keys)) {
      projection_.emplace(options.kept_fields, options.dialect);
      cutting_ = true;
    }
  }

  SortResult run() {
    counts_ = SortCounts{};
    FileInfo info;
    if (input_.file_info(info) && info.regular) input_size_ = info.size;
    input_.set_line_limit(effective_memory_budget(options_.memory_budget));
    SortResult read = read_input();
    pipeline_.wait_prefault();
    if (SortResult cut = note_ctrl_z(); !cut.ok()) {
      if (read.ok()) {
        read = std::move(cut);
      } else {
        counts_.warnings.push_back(std::move(cut.reason));
      }
    }
    if (!read.ok()) return fail(std::move(read));
    note_shrinking();
    if (!input_.close()) {
      return fail({SortCode::kOtherFailure, reasons::cannot_read(input_name_, input_.error())});
    }
    if (SortResult written = pipeline_.wait_worker(); !written.ok()) {
      return fail(std::move(written));
    }
    counts_.total_records += pipeline_.current().size();
    if (options_.input_read) options_.input_read(counts_.total_records);
    if (stopped()) return fail(interrupted());
    SortResult result = files_.empty() ? finish_single_run() : finish_runs();
    return result.ok() ? result : fail(std::move(result));
  }

  // Cleans up after a failure: the work files this call made go; the input
  // and the sorted output are left to the caller.
  SortResult fail(SortResult result) {
    (void)pipeline_.wait_worker();
    pipeline_.release_memory();
    run_files_.remove_all();
    return result;
  }

 private:
  // Reads whole lines a block at a time into chunks that the pool keys while
  // the next are read, and stores each chunk's records in order once keyed:
  // the same records, runs, batches and failures as the reading below. By
  // RFC 4180 a chunk ends where a record does, as the quotes tell
  // (Rfc4180Cutter): a record longer than a chunk makes its chunk longer.
  SortResult read_in_chunks() {
    const std::int64_t first = std::max<std::int64_t>(options_.first_line_number, 1);
    const bool rfc4180 = options_.dialect.rfc4180;
    std::deque<std::unique_ptr<InputChunk>> keying;
    std::unique_ptr<InputChunk> chunk = spare_chunk();
    const std::size_t most_keying = pool_->workers() + 2;
    std::int64_t lines_added = 0;            // lines in the chunks so far
    Rfc4180Cutter cutter(options_.dialect);  // over the text of `chunk`
    // By RFC 4180 the first records are counted one by one, to decide on
    // cutting records after the same record as the reading below.
    std::int64_t records_counted = 0;
    std::size_t counted_to = 0;  // in the chunk's text
    auto add = [&](std::string_view lines, std::int64_t count, std::uint64_t consumed) {
      if (chunk->empty()) chunk->set_first_line(first + lines_added);
      chunk->add(lines, count, consumed);
      lines_added += count;
      if (rfc4180) cutter.scan(chunk->text());
    };
    // Sends the chunk's records before `at`, where a record begins; the rest
    // begins the next chunk.
    auto send = [&](std::size_t at) -> SortResult {
      if (at == 0) return {};
      std::unique_ptr<InputChunk> next = spare_chunk();
      chunk->move_tail(at, *next);
      cutter.drop_front(at);
      counted_to -= std::min(counted_to, at);
      chunk->key(cutting_, keycount_);
      keying.push_back(std::move(chunk));
      chunk = std::move(next);
      while (keying.size() >= most_keying) {
        if (SortResult stored = store_oldest(keying); !stored.ok()) return stored;
      }
      return {};
    };
    auto store_keyed_chunks = [&]() -> SortResult {
      while (!keying.empty()) {
        if (SortResult stored = store_oldest(keying); !stored.ok()) return stored;
      }
      return {};
    };
    auto store_all = [&]() -> SortResult {
      if (SortResult sent = send(chunk->text().size()); !sent.ok()) return sent;
      return store_keyed_chunks();
    };
    // The records before a failure come first, and so do their failures.
    auto fail_after = [&](std::size_t at, SortResult error) -> SortResult {
      chunk->truncate(at);
      if (SortResult stored = store_all(); !stored.ok()) return stored;
      return error;
    };
    // Lines of the chunk's text before byte `at`.
    auto lines_before = [&](std::size_t at) {
      const std::string_view text = chunk->text().substr(0, at);
      return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    };
    std::int64_t progressed = 0;
    for (;;) {
      std::string_view lines;
      // Lines count from the sort's first (the reader counted a header too).
      const std::int64_t lines_before_read = lines_added;
      const std::int64_t read_before = input_.lines();
      const bool was_open = rfc4180 && cutter.quoted();
      const std::size_t open_record = cutter.record_start();
      const ReadStatus status = input_.read_lines(lines);
      if (status == ReadStatus::kEnd) break;
      if (status == ReadStatus::kError) {
        SortResult error = input_.line_too_long()
                               ? too_long(first - 1 + lines_added + 1)
                               : SortResult{SortCode::kOtherFailure,
                                            reasons::cannot_read(input_name_, input_.error())};
        // A record still open is no record yet.
        return fail_after(was_open ? open_record : chunk->text().size(), std::move(error));
      }
      const std::int64_t lines_after = lines_before_read + (input_.lines() - read_before);
      if (rfc4180) {
        add(lines, lines_after - lines_before_read, input_.consumed());
        // A record over several lines longer than the budget fails at its
        // first line, as the record reader's limit does. Only a record open
        // at the end of the last block can be: a block holds at most one
        // line longer than 128 KiB, and a line is at most the budget.
        if (was_open) {
          std::int64_t unused = 0;
          const std::size_t end = cutter.quoted() && cutter.record_start() == open_record
                                      ? chunk->text().size()
                                      : cutter.record_end(chunk->text(), open_record, unused);
          if (end - open_record > effective_memory_budget(options_.memory_budget)) {
            return fail_after(open_record,
                              too_long(chunk->first_line() + lines_before(open_record)));
          }
        }
        while (records_counted < kSizeCheckRecords && counted_to < chunk->text().size()) {
          std::int64_t record_lines = 0;
          const std::size_t end = cutter.record_end(chunk->text(), counted_to, record_lines);
          if (end == std::string_view::npos) break;
          counted_to = end;
          if (++records_counted == kSizeCheckRecords) {
            // Whether cutting records pays is decided on the first records,
            // before any record after them is keyed.
            if (SortResult sent = send(end); !sent.ok()) return sent;
            if (SortResult stored = store_keyed_chunks(); !stored.ok()) return stored;
          }
        }
      } else if (lines_before_read < kSizeCheckRecords && lines_after >= kSizeCheckRecords) {
        // Whether cutting records pays is decided on the first records,
        // before any record after them is keyed.
        std::size_t end = 0;
        for (std::int64_t line = lines_before_read; line < kSizeCheckRecords; ++line) {
          const std::size_t lf = lines.find('\n', end);
          end = lf == std::string_view::npos ? lines.size() : lf + 1;
        }
        add(lines.substr(0, end), kSizeCheckRecords - lines_before_read,
            input_.consumed() - (lines.size() - end));
        if (SortResult stored = store_all(); !stored.ok()) return stored;
        lines.remove_prefix(end);
        if (!lines.empty()) add(lines, lines_after - kSizeCheckRecords, input_.consumed());
      } else {
        add(lines, lines_after - lines_before_read, input_.consumed());
      }
      if (chunk->full()) {
        if (SortResult sent = send(rfc4180 ? cutter.record_start() : chunk->text().size());
            !sent.ok()) {
          return sent;
        }
      }
      if (stopped()) return interrupted();
      if (!rfc4180 && options_.progress && lines_after / kProgressInterval > progressed) {
        progressed = lines_after / kProgressInterval;
        options_.progress(progressed * kProgressInterval);
      }
    }
    if (rfc4180 && cutter.quoted()) {
      const std::int64_t line = chunk->first_line() + lines_before(cutter.open_quote());
      return fail_after(
          cutter.record_start(),
          {SortCode::kOtherFailure,
           reasons::cannot_read(input_name_, "the quoted field that begins in line " +
                                                 std::to_string(line) + " has no closing quote")});
    }
    return store_all();
  }

  std::unique_ptr<InputChunk> spare_chunk() {
    if (spare_chunks_.empty()) {
      auto made = std::make_unique<InputChunk>(keys_, options_.dialect,
                                               cutting_ ? &options_.kept_fields : nullptr, pool_);
      made->set_slabs(slabs_);
      return made;
    }
    std::unique_ptr<InputChunk> chunk = std::move(spare_chunks_.back());
    spare_chunks_.pop_back();
    chunk->clear();
    return chunk;
  }

  // Stores the records of the oldest chunk once keyed; the chunk is kept for
  // the next lines.
  SortResult store_oldest(std::deque<std::unique_ptr<InputChunk>>& keying) {
    std::unique_ptr<InputChunk> chunk = std::move(keying.front());
    keying.pop_front();
    chunk->wait();
    // The batch that stores the chunk's first record takes its blocks.
    const bool blocks = chunk->has_blocks();
    if (blocks) pending_blocks_ = chunk->take_blocks();
    adopter_ = nullptr;
    if (blocks && store_whole(*chunk)) {
      note_stored(static_cast<std::int64_t>(chunk->size()));
      pending_blocks_.reset();
      spare_chunks_.push_back(std::move(chunk));
      return {};
    }
    for (std::size_t i = 0; i < chunk->size(); ++i) {
      block_ = blocks ? chunk->block(i) : nullptr;
      if (SortResult stored = store_keyed(*chunk, i); !stored.ok()) return stored;
      note_stored(1);
    }
    block_ = nullptr;
    pending_blocks_.reset();
    if (chunk->out_of_memory()) {
      return {SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory)};
    }
    spare_chunks_.push_back(std::move(chunk));
    return {};
  }

  // By RFC 4180 progress counts the records stored, as the reading below
  // does, not the lines read.
  void note_stored(std::int64_t records) {
    if (!options_.dialect.rfc4180 || !options_.progress) return;
    const std::int64_t before = records_stored_;
    records_stored_ += records;
    for (std::int64_t at = (before / kProgressInterval + 1) * kProgressInterval;
         at <= records_stored_; at += kProgressInterval) {
      options_.progress(at);
    }
  }

  // A chunk whose records all go into the batch in hand, in the run in hand,
  // past the first records that are weighed one by one: stored at once, as
  // store_keyed() would have stored each. False, nothing stored, otherwise.
  bool store_whole(const InputChunk& chunk) {
    const std::size_t n = chunk.size();
    const InputChunk::Sums& sums = chunk.sums();
    RunBuffer& batch = pipeline_.current();
    if (!chunk.whole() || n == 0 || in_run_ + static_cast<std::int64_t>(n) > run_records_ ||
        (run_ == 0 && in_run_ < kSizeCheckRecords) || !batch.has_room_for(n, sums.costs)) {
      return false;
    }
    try {
      if (!holds_blocks(batch)) return false;
      batch.add_blocks(chunk.entries(), sums.all_complete, sums.costs);
    } catch (const std::bad_alloc&) {
      // One by one, as the records of any other chunk.
      return false;
    }
    consumed_ = chunk.consumed(n - 1);
    in_run_ += static_cast<std::int64_t>(n);
    bytes_read_ += sums.read;
    bytes_stored_ += sums.stored;
    bytes_held_ += sums.held;
    return true;
  }

  // Whether the batch holds the blocks of the chunk being stored: the first
  // batch to store one of its records takes them. Only a batch that holds
  // them stores a record as its block; should adopt() fail, they are copied.
  bool holds_blocks(RunBuffer& batch) {
    if (pending_blocks_ != nullptr) {
      batch.adopt(std::move(pending_blocks_));
      adopter_ = &batch;
      adopter_generation_ = batch.generation();
    }
    return adopter_ == &batch && adopter_generation_ == batch.generation();
  }

  // One record as keyed: checked, put in its run and batch, and stored, as
  // the reading below does each record it reads.
  SortResult store_keyed(const InputChunk& chunk, std::size_t i) {
    const std::int64_t line_number = chunk.line(i);
    consumed_ = chunk.consumed(i);
    if (chunk.field_count(i) < keycount_) return too_short(line_number, chunk.field_count(i));
    record_keys_.prefix = chunk.prefix(i);
    record_keys_.complete = chunk.complete(i);
    record_keys_.encoded.assign(chunk.encoded_keys(i));
    return place(chunk.stored_text(i), chunk.read_size(i), line_number);
  }

  // Puts a record checked and keyed (record_keys_) in its run and batch and
  // stores it; once the first records are stored, weighs the input and
  // decides whether cutting records pays.
  SortResult place(std::string_view stored, std::size_t read_size, std::int64_t line_number) {
    if (in_run_ == run_records_) {
      if (SortResult ended = end_batch(); !ended.ok()) return ended;
      ++run_;
      seq_ = 0;
      in_run_ = 0;
    }
    const std::size_t kept = record_keys_.kept();
    if (!pipeline_.current().has_room(RunBuffer::cost(stored.size(), kept))) {
      if (SortResult ended = end_batch(); !ended.ok()) return ended;
    }
    if (SortResult added = store(stored, line_number); !added.ok()) return added;
    ++in_run_;
    bytes_read_ += read_size;
    bytes_stored_ += stored.size();
    bytes_held_ += RunBuffer::stored_bytes(stored.size(), kept);
    if (in_run_ == kSizeCheckRecords && run_ == 0) {
      if (threaded_) plan(bytes_read_, bytes_held_);
      // Cutting records down costs the reading thread more than it saves
      // the rest unless it takes away a good part of their bytes.
      if (bytes_stored_ > bytes_read_ / 10 * kMostKeptTenths) cutting_ = false;
    }
    return {};
  }

  SortResult read_input() {
    // Lines and records that a chunk's 32-bit offsets could not hold are read
    // here (a budget of 2 GiB or more allows them).
    if (threaded_ && effective_memory_budget(options_.memory_budget) < (std::size_t{1} << 31)) {
      chunked_ = true;
      return read_in_chunks();
    }
    std::string_view line;
    std::string scratch;  // a line that needs changing: blanks, its last line feed
    const std::int64_t first = std::max<std::int64_t>(options_.first_line_number, 1);
    RecordReader records(input_, options_.dialect, first - 1);
    records.set_record_limit(effective_memory_budget(options_.memory_budget));
    const bool strip = !options_.dialect.rfc4180;
    for (std::int64_t read = 1;; ++read) {
      const ReadStatus status = records.read(line);
      // Messages count the input's lines; a record may span several.
      const std::int64_t line_number = records.first_line();
      if (status == ReadStatus::kEnd) break;
      consumed_ = input_.consumed();
      if (status == ReadStatus::kError) {
        if (input_.line_too_long()) return too_long(records.lines() + 1);
        if (records.too_long()) return too_long(line_number);
        return {SortCode::kOtherFailure, reasons::cannot_read(input_name_, records.error())};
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
      // A record the stream's reader needs only some fields of is stored
      // with the others emptied; the keys come from the same cut.
      std::string_view stored = line;
      int field_count = 0;
      if (cutting_) {
        if (projection_->project(line, projected_)) stored = projected_;
        field_count = codec_.take(projection_->fields());
      } else {
        field_count = codec_.split(line);
      }
      if (field_count < keycount_) return too_short(line_number, field_count);
      RunBuffer::encode(codec_, record_keys_);
      if (SortResult placed = place(stored, line.size(), line_number); !placed.ok()) {
        return placed;
      }
      if (read % kStopCheckInterval == 0) {
        if (stopped()) return interrupted();
        if (options_.progress && read % kProgressInterval == 0) options_.progress(read);
      }
    }
    return {};
  }

  // Weighs the input once its first records are read (see batch_plan.h); a
  // stream, or a test's fixed batches, keep whole-run batches. Memory is
  // taken ahead for records of the size they take in a batch.
  void plan(std::uint64_t bytes_read, std::uint64_t bytes_held) {
    if (input_size_ == 0 || options_.max_batch_records > 0 || !files_.empty()) return;
    const BatchPlan plan =
        plan_batches(input_size_, bytes_read, kSizeCheckRecords, options_.max_run_records);
    const std::uint64_t record_bytes = bytes_held / static_cast<std::uint64_t>(kSizeCheckRecords);
    if (plan.one_batch) {
      // One batch: the other thread has nothing to do but fault in its memory.
      pipeline_.prefault(record_bytes, plan.expected_records + plan.expected_records / 10, false,
                         !chunked_);
      return;
    }
    batch_records_ = plan.batch;
    pipeline_.current().set_max_records(plan.first_batch);
    pipeline_.other().set_max_records(plan.batch);
    pipeline_.prefault(record_bytes, 0, true, !chunked_);
  }

  SortResult too_short(std::int64_t line_number, int field_count) {
    // The worker's console lines come first.
    if (SortResult written = pipeline_.wait_worker(); !written.ok()) return written;
    console_printf(console_, "ERROR RECORD %" PRId64 " TOO SHORT\n", line_number);
    console_printf(console_, "RECORD CONTAINS %d ITEMS\n", field_count);
    return {SortCode::kRecordTooShort,
            "ERROR RECORD " + std::to_string(line_number) + " TOO SHORT"};
  }

  SortResult too_long(std::int64_t line_number) const {
    return {SortCode::kOtherFailure,
            reasons::cannot_read(
                input_name_,
                "line " + std::to_string(line_number) + " is longer than the memory budget of " +
                    budget_text(effective_memory_budget(options_.memory_budget)) + "; raise -S")};
  }

  // A Ctrl-Z with bytes after it ends the input as designed, but not in
  // silence: a warning, or with fail_at_ctrl_z the failure returned.
  SortResult note_ctrl_z() {
    if (!input_.ended_at_ctrl_z()) return {};
    const TextReader::Unread unread = input_.unread_after_ctrl_z(kUnreadCountLimit);
    if (unread.bytes == 0) return {};
    std::string text = reasons::input_ends_at_ctrl_z(input_name_.native(), input_.ctrl_z_line(),
                                                     unread.bytes, unread.exact);
    if (options_.fail_at_ctrl_z) return {SortCode::kOtherFailure, std::move(text)};
    counts_.warnings.push_back(std::move(text));
    return {};
  }

  // A regular file that held fewer bytes at its end than at its start was
  // changed while it was read: the totals are of what was read.
  void note_shrinking() {
    if (input_size_ == 0 || input_.ended_at_ctrl_z() || input_.file_bytes() >= input_size_) {
      return;
    }
    counts_.warnings.push_back(input_name_.string() +
                               " shrank while it was read: " + std::to_string(input_.file_bytes()) +
                               " of " + std::to_string(input_size_) + " bytes read");
  }

  // Adds the record to the batch. When memory runs out the batch is spilled
  // and the memory of both batches given back before the record is tried again.
  SortResult store(std::string_view record, std::int64_t line_number) {
    bool spilled = false;
    for (int attempt = 0;; ++attempt) {
      try {
        RunBuffer& batch = pipeline_.current();
        if (block_ != nullptr && holds_blocks(batch)) {
          batch.add_block(block_, record_keys_.prefix, record_keys_.complete,
                          RunBuffer::cost(record.size(), record_keys_.kept()));
        } else {
          // A record of a chunk whose first went into another batch, or one
          // read here.
          batch.add(record, record_keys_);
        }
        return {};
      } catch (const std::bad_alloc&) {
      }
      if (attempt == 2) {
        if (spilled) console_printf(console_, "reallocation error\n");
        return {SortCode::kOtherFailure,
                "not enough memory for record " + std::to_string(line_number)};
      }
      if (!pipeline_.current().empty()) {
        if (SortResult ended = end_batch(); !ended.ok()) return ended;
        spilled = true;
      }
      if (SortResult written = pipeline_.wait_worker(); !written.ok()) return written;
      pipeline_.release_memory();
    }
  }

  // The batch in hand is complete: it goes to the next work file and reading
  // goes on in the other batch, sized by the plan.
  SortResult end_batch() {
    const std::int64_t number = static_cast<std::int64_t>(files_.size());
    const std::int64_t records = pipeline_.current().size();
    files_.push_back(RunFile{number, run_files_.path(number), records, run_, seq_++});
    counts_.workfile_count += 1;
    counts_.total_records += records;
    if (SortResult ended = pipeline_.end_batch(files_.back()); !ended.ok()) return ended;
    if (batch_records_ > 0) {
      pipeline_.current().set_max_records(next_batch_records(batch_records_, input_size_, consumed_,
                                                             counts_.total_records, tail_cut_));
    }
    return {};
  }

  SortResult finish_single_run() {
    if (SortResult sorted = pipeline_.sort_last_batch(); !sorted.ok()) return sorted;
    RunBuffer& batch = pipeline_.current();
    if (SortResult written = write_single_run(batch); !written.ok()) return written;
    console_printf(console_, "\nRECORDS=%" PRId64 " ", batch.size());
    console_printf(console_, "No work file used \n");
    batch.release();
    return {};
  }

  SortResult write_single_run(const RunBuffer& batch) {
    if (sorted_.records != nullptr) {
      if (batch.hand_to(*sorted_.records, options_.stop) == RunBuffer::WriteStatus::kStopped) {
        return interrupted();
      }
      return {};
    }
    TextWriter writer(env_, options_.sorted_line_end);
    writer.adopt(std::move(sorted_.file));
    switch (batch.write_to(writer, options_.stop)) {
      case RunBuffer::WriteStatus::kStopped:
        return interrupted();
      case RunBuffer::WriteStatus::kFailed:
        return {SortCode::kSortedFileFailed, reasons::cannot_write(sorted_.name, writer.error())};
      case RunBuffer::WriteStatus::kWritten:
        break;
    }
    if (!writer.close()) {
      return {SortCode::kSortedFileFailed, reasons::cannot_write(sorted_.name, writer.error())};
    }
    return {};
  }

  SortResult finish_runs() {
    // The last batch: W is the number of files written before it.
    const std::int64_t last = counts_.workfile_count;
    files_.push_back(
        RunFile{last, run_files_.path(last), pipeline_.current().size(), run_, seq_++});
    if (SortResult sorted = pipeline_.sort_last_batch(); !sorted.ok()) return sorted;
    if (SortResult written = pipeline_.write_batch(pipeline_.current(), files_.back(), false);
        !written.ok()) {
      return written;
    }
    pipeline_.release_memory();
    TextWriter writer(env_, options_.sorted_line_end);
    if (sorted_.records == nullptr) writer.adopt(std::move(sorted_.file));
    if (SortResult merged =
            merge_runs({files_.begin(), files_.end()}, {&writer, sorted_.records}, sorted_.name,
                       run_files_, last + 1, keys_, console_, env_, options_, pool_);
        !merged.ok()) {
      return merged;
    }
    console_printf(console_, "\nRECORDS=%" PRId64 "\n\r", counts_.total_records);
    console_printf(console_, "%" PRId64 " WORKFILE USED\n\r", last);
    run_files_.remove_all(pool_);
    return {};
  }

  bool stopped() const {
    return options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed);
  }

  TaskPool* make_pool(const SortOptions& options) {
    own_pool_.emplace(env_, pool_workers(effective_threads(options.threads)));
    return &*own_pool_;
  }

  TextReader& input_;
  const std::filesystem::path& input_name_;
  SortedOutput& sorted_;
  const KeyTable& keys_;
  SortCounts& counts_;
  const SortOptions& options_;
  NullConsole null_console_;
  Console& console_;
  Env& env_;
  CreatedFiles own_created_;
  CreatedFiles& created_;
  WorkFolder plain_folder_;
  RunFiles run_files_;
  KeyCodec codec_;
  std::optional<FieldProjection> projection_;  // when the output keeps some fields only
  std::string projected_;                      // the record being stored, projected
  RunBuffer::Keys record_keys_;                // of the record being stored
  const int keycount_;
  const std::int64_t run_records_;  // records of one run
  // Whether records are cut to options_.kept_fields (projection_ cuts them on
  // this thread, the chunks on the pool's): decided on the first records.
  bool cutting_ = false;
  std::vector<std::unique_ptr<InputChunk>> spare_chunks_;  // keyed and stored, for reuse
  // The chunk being stored: its record's block, its blocks until a batch
  // takes them, and that batch with its generation then.
  const char* block_ = nullptr;
  RunBuffer::BlockMemory pending_blocks_;
  const RunBuffer* adopter_ = nullptr;
  std::uint64_t adopter_generation_ = 0;
  bool chunked_ = false;             // records come in chunks keyed on the pool
  std::int64_t records_stored_ = 0;  // from chunks
  std::shared_ptr<BlockSlabs> slabs_ = BlockSlabs::make();
  // Of the records stored so far: of the current run, their bytes as read,
  // as stored, and of the batch memory they take, keys kept too.
  std::int64_t in_run_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t bytes_stored_ = 0;
  std::uint64_t bytes_held_ = 0;
  // The input's bytes read once the record stored last was: where the next
  // batch's size is weighed from.
  std::uint64_t consumed_ = 0;
  std::optional<TaskPool> own_pool_;  // when the caller gives none
  TaskPool* pool_;
  BatchPipeline pipeline_;
  const bool threaded_;
  std::int64_t run_ = 0;  // the run being read
  std::int64_t seq_ = 0;  // batches of that run so far
  // The input's size when it is a regular file (0: unknown), the records of
  // a batch once the input is known to hold several runs, whether the tail
  // was cut.
  std::uint64_t input_size_ = 0;
  std::int64_t batch_records_ = 0;
  bool tail_cut_ = false;
  std::deque<RunFile> files_;  // the worker fills in the size of the one it writes
};

}  // namespace

SortResult sort_file(TextReader& input, const std::filesystem::path& input_name,
                     SortedOutput sorted, const KeyTable& keys, SortCounts& counts,
                     const SortOptions& options) {
  // The engine reports, never throws: whatever escapes becomes result 6.
  try {
    ExternalSort sort(input, input_name, sorted, keys, counts, options);
    try {
      return sort.run();
    } catch (const std::bad_alloc&) {
      return sort.fail({SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory)});
    } catch (const std::exception& error) {
      return sort.fail({SortCode::kOtherFailure, error.what()});
    }
  } catch (const std::bad_alloc&) {
    return {SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory)};
  } catch (const std::exception& error) {
    return {SortCode::kOtherFailure, error.what()};
  }
}

SortResult sort_file(const std::filesystem::path& input_path,
                     const std::filesystem::path& sorted_path, const KeyTable& keys,
                     SortCounts& counts, const SortOptions& options) {
  Env& env = options.env != nullptr ? *options.env : Env::real();
  TextReader input(env);
  if (!input.open(input_path)) {
    return {SortCode::kInputNotOpened, reasons::cannot_open(input_path, input.error())};
  }
  FileInfo info;
  const bool existed = env.stat(sorted_path, info).ok();
  SortedOutput sorted{nullptr, sorted_path};
  if (const IoStatus status = env.create(sorted_path, CreateMode::kTruncate, sorted.file);
      !status.ok()) {
    return {SortCode::kSortedFileFailed, reasons::cannot_create(sorted_path, status.message())};
  }
  SortResult result = sort_file(input, input_path, std::move(sorted), keys, counts, options);
  // A file this call made and could not fill is not left behind.
  if (!result.ok() && !existed) (void)env.remove(sorted_path);
  return result;
}

}  // namespace kelvorin
