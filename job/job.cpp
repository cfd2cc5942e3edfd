#include "job/job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "compaction/compact_file.h"
#include "grouping/group_input.h"
#include "job/column_names.h"
#include "job/header_line.h"
#include "job/input_line_search.h"
#include "job/item_positions.h"
#include "job/key_rules.h"
#include "job/leftovers.h"
#include "job/messages.h"
#include "job/output_file.h"
#include "job/path_checks.h"
#include "job/read_back_check.h"
#include "records/files/text_file.h"
#include "records/reasons.h"
#include "records/task_pool.h"
#include "records/text/rfc4180.h"
#include "records/text/shown_text.h"
#include "sort/sort_file.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;

JobEvent event(JobEventKind kind, std::string_view text) {
  JobEvent e;
  e.kind = kind;
  e.text = std::string(text);
  return e;
}

std::optional<std::string> path_refusal(Env& env, const JobRequest& request) {
  // The standard input and output are two streams, whatever they are named.
  const bool streams =
      request.input_path == kStandardStream && request.output_path == kStandardStream;
  if (!streams && names_same_file(env, request.input_path, request.output_path)) {
    return std::string(messages::kSamePaths);
  }
  // `same.csv - 1<>same.csv` would write the input over itself.
  FileInfo input;
  FileInfo output;
  if (request.output_path == kStandardStream && request.input_path != kStandardStream &&
      env.stat(request.input_path, input).ok() && env.standard_output_info(output) &&
      input.device == output.device && input.inode == output.inode) {
    return std::string(messages::kSamePaths);
  }
  if (is_job_work_file(env, request.input_path, request.work_dir) ||
      is_job_work_file(env, request.output_path, request.work_dir)) {
    return std::string(messages::kWorkFilePath);
  }
  return std::nullopt;
}

// A work directory that can be opened and read, asked of the system itself
// before anything else is done there.
IoStatus open_work_dir(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoStatus::error(errno);
  ::close(fd);
  return {};
}

struct Refusal {
  std::string text;
  std::string reason;
};

// Checks the keys (job/key_rules.h) and takes them into `keys`: a key named
// by digits only is that position, any other name is kept in `names` until
// the header is read.
std::optional<Refusal> take_keys(const JobRequest& request, KeyTable& keys,
                                 std::array<std::string, kMaxKeys>& names) {
  if (std::optional<KeyRefusal> refusal = check_keys(request)) {
    return Refusal{std::move(refusal->text), std::move(refusal->reason)};
  }
  keys = request.keys;
  for (std::size_t k = 0; k < static_cast<std::size_t>(keys.keycount); ++k) {
    const std::string& name = request.key_names[k];
    if (is_position_text(name)) {
      keys.keyptr[k] = *column_position(name) - 1;
    } else {
      names[k] = name;
    }
  }
  return std::nullopt;
}

// The fields a sorted stream must carry to the compaction: its keys and
// items. Nothing when every field it reads is among them (nothing to empty).
FieldSelection stream_fields(const std::vector<int>& keys, const std::vector<int>& items,
                             const TotalsOptions& totals) {
  FieldSelection selection{keys, fields_read(keys, items, totals)};
  selection.positions.insert(selection.positions.end(), items.begin(), items.end());
  // Positions run 1 to the limit: as many different ones as the limit are all.
  std::vector<int> distinct = selection.positions;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (std::ssize(distinct) == selection.field_limit) return {};
  return selection;
}

// The compaction groups by the same fields the sort sorts by.
std::vector<int> key_positions(const KeyTable& keys) {
  std::vector<int> positions;
  positions.reserve(static_cast<std::size_t>(std::max(keys.keycount, 0)));
  for (int k = 0; k < keys.keycount; ++k) {
    positions.push_back(keys.keyptr[static_cast<std::size_t>(k)] + 1);
  }
  return positions;
}

// The keys' parts for the compaction; none when every key takes its whole
// field, which keeps the grouping's plain path.
std::vector<KeyPart> key_parts(const KeyTable& keys) {
  const auto count = static_cast<std::size_t>(std::clamp(keys.keycount, 0, kMaxKeys));
  const auto begin = keys.part.begin();
  if (std::all_of(begin, begin + count, [](const KeyPart& part) { return part.whole(); })) {
    return {};
  }
  return {begin, begin + count};
}

std::string_view sort_failure_text(SortCode code) {
  switch (code) {
    case SortCode::kInputNotOpened:
      return messages::kInputOpenError;
    case SortCode::kSortedFileFailed:
      return messages::kOutputOpenError;
    case SortCode::kWorkFileFailed:
      return messages::kSortworkOpenError;
    case SortCode::kMergeFailed:
      return messages::kMergeError;
    default:
      return messages::kSortError;
  }
}

std::string_view compaction_failure_text(CompactCode code) {
  switch (code) {
    case CompactCode::kOverflow:
      return messages::kFloatingOverflow;
    case CompactCode::kInvalidOperation:
      return messages::kFloatingInvalid;
    default:
      return messages::kCompactionError;
  }
}

// Reads the input's first record as a header: line end translated, its line
// feed removed, blanks kept; `lines` the physical lines it took. False at
// once for an empty input (no header), or when it cannot be read (error()).
bool read_header(TextReader& input, const CsvDialect& dialect, std::optional<std::string>& header,
                 std::int64_t& lines, std::string& error) {
  RecordReader records(input, dialect);
  std::string_view line;
  const ReadStatus status = records.read(line);
  if (status == ReadStatus::kError) error = records.error();
  if (status != ReadStatus::kLine) return false;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  header = std::string(line);
  lines = records.lines();
  return true;
}

class Job {
 public:
  explicit Job(const JobRequest& request)
      : request_(request),
        env_(request.env != nullptr ? *request.env : Env::real()),
        created_(request.created_files != nullptr ? *request.created_files : own_created_),
        work_folder_(env_, created_, request.work_dir),
        output_(env_, created_),
        input_(env_) {}

  JobOutcome run() {
    if (std::string reason = delimiter_refusal(request_.dialect, request_.amounts);
        !reason.empty()) {
      return refuse(std::string(messages::kInvalidDelimiter) +
                        quoted_data(std::string_view(&request_.dialect.delimiter, 1)),
                    std::move(reason));
    }
    if (auto refusal = path_refusal(env_, request_)) return refuse(*refusal);
    const ItemPositions items = parse_item_positions(request_.items_text, request_.header);
    if (!items.refusal.empty()) return refuse(items.refusal, items.reason);
    item_positions_ = items.positions;
    item_names_ = items.names;
    totals_.exact = request_.exact;
    totals_.amounts = request_.amounts;
    totals_.strict = request_.strict;
    totals_.operations = items.operations;
    if (auto refusal = take_keys(request_, keys_, key_names_)) {
      return refuse(refusal->text, refusal->reason);
    }

    // Any number of jobs share a work directory: each has a folder of its
    // own there, locked while the job lives.
    if (const IoStatus usable = open_work_dir(request_.work_dir); !usable.ok()) {
      return refuse(
          messages::kWorkDirUnusable,
          "cannot use work directory " + request_.work_dir.string() + ": " + usable.message());
    }
    // An output not to be written is told before the input is read.
    std::string reason;
    if (!output_.check(fs::path(request_.output_path), reason)) {
      fail_compaction(CompactCode::kOutputNotCreated, std::move(reason));
      return done();
    }
    remove_dead_work_folders(env_, request_.work_dir, notes_);
    remove_dead_temporaries(env_, request_.work_dir, notes_);
    // The header names the columns: read before any file is made, so that a
    // name it lacks leaves nothing behind. The input is read once only (a
    // pipe, a compressed stream), so the sort goes on from here.
    if (request_.header) {
      if (!open_input()) return done();
      if (auto refusal = resolve_names()) {
        refuse(refusal->text, refusal->reason);
        return done();
      }
    }
    // Before the sort, so that an output that cannot be written is told at
    // once, not after sorting the whole input.
    if (!output_.prepare(fs::path(request_.output_path), reason, notes_)) {
      fail_compaction(CompactCode::kOutputNotCreated, std::move(reason));
      return done();
    }
    outcome_.output_is_standard_output = output_.is_standard_output();
    if (sort_and_compact(item_positions_)) finish();
    return done();
  }

 private:
  // Kept in the outcome and handed to the front end before the job goes on.
  void report(JobEvent e) {
    outcome_.events.push_back(std::move(e));
    if (request_.on_event) request_.on_event(outcome_.events.back());
  }

  JobOutcome refuse(std::string_view text, std::string reason = {}) {
    outcome_.status = JobStatus::kRefused;
    outcome_.reason = reason;
    JobEvent e = event(JobEventKind::kRefused, text);
    e.reason = std::move(reason);
    report(std::move(e));
    return outcome_;
  }

  // The old output stays as it was; an intermediate file stays for a look,
  // with the work folder that holds it.
  void fail(JobEvent e, std::string reason) {
    output_.abandon();
    if (!intermediate_.empty() && created_.contains(intermediate_)) {
      created_.forget(intermediate_);
      created_.forget(work_folder_.folder());
    } else {
      work_folder_.remove();
    }
    outcome_.status = JobStatus::kFailed;
    outcome_.reason = reason;
    e.reason = std::move(reason);
    report(std::move(e));
  }
  void fail_sort(SortCode code, std::string reason) {
    JobEvent e = event(JobEventKind::kSortFailed, sort_failure_text(code));
    e.sort_code = code;
    fail(std::move(e), std::move(reason));
  }
  void fail_compaction(CompactCode code, std::string reason) {
    JobEvent e = event(JobEventKind::kCompactionFailed, compaction_failure_text(code));
    e.compact_code = code;
    fail(std::move(e), std::move(reason));
  }

  std::vector<std::string> warnings() const {
    std::vector<std::string> lines = notes_;
    for (std::string& line : created_.warnings()) lines.push_back(std::move(line));
    return lines;
  }

  JobOutcome done() {
    outcome_.warnings = warnings();
    return outcome_;
  }

  // The output's first bytes: the input's byte order mark, then the header line.
  std::string output_first_line(const std::vector<int>& keys, const std::vector<int>& items) const {
    std::string line = input_bom_ ? std::string(kUtf8ByteOrderMark) : std::string();
    if (header_) {
      line += header_output_line(*header_, keys, items, totals_.operations, request_.dialect);
    }
    return line;
  }

  // The 1-based field of each named key and item, found among the header's
  // names: items first, as they are checked first.
  std::optional<Refusal> resolve_names() {
    const auto named = [](const std::string& name) { return !name.empty(); };
    if (std::none_of(item_names_.begin(), item_names_.end(), named) &&
        std::none_of(key_names_.begin(), key_names_.end(), named)) {
      return std::nullopt;
    }
    const std::vector<std::string> names =
        header_ ? header_names(*header_, request_.dialect) : std::vector<std::string>();
    std::string refusal;
    for (std::size_t i = 0; i < item_names_.size(); ++i) {
      if (item_names_[i].empty()) continue;
      item_positions_[i] = find_column(item_names_[i], names, header_.has_value(), refusal);
      if (item_positions_[i] == 0) return Refusal{refusal, {}};
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(keys_.keycount); ++k) {
      if (key_names_[k].empty()) continue;
      const int position = find_column(key_names_[k], names, header_.has_value(), refusal);
      if (position == 0) return Refusal{refusal, {}};
      keys_.keyptr[k] = position - 1;
    }
    // Two keys on one field, as the key editor and -k refuse them.
    for (std::size_t k = 0; k < static_cast<std::size_t>(keys_.keycount); ++k) {
      for (std::size_t j = 0; j < k; ++j) {
        if (keys_.keyptr[j] != keys_.keyptr[k] || (key_names_[j].empty() && key_names_[k].empty()))
          continue;
        const auto key = [&](std::size_t slot) {
          return "key " + std::to_string(slot + 1) +
                 (key_names_[slot].empty() ? "" : " " + quoted_data(key_names_[slot]));
        };
        return Refusal{
            std::string(messages::kDuplicateKeyPosition),
            key(k) + " is field " + std::to_string(keys_.keyptr[k] + 1) + ", as " + key(j) + " is"};
      }
    }
    return std::nullopt;
  }

  InputSearch input_search() const {
    return {request_.input_path, request_.header, request_.dialect};
  }

  // A failure about one record names its input line when the input can be
  // read again: for a fault of the record itself the first input line with
  // one (the sorted order is not the input's), else the line of that record.
  std::string located_reason(const CompactResult& result, const CompactCounts& counts) {
    switch (result.code) {
      case CompactCode::kRecordTooShort:
      case CompactCode::kItemNotNumber:
      case CompactCode::kBeyondCapacity:
      case CompactCode::kOverflow:
      case CompactCode::kInvalidOperation:
        break;
      default:
        return result.reason;
    }
    const std::vector<int> keys = key_positions(keys_);
    const RecordFault own = RecordCheck(keys, item_positions_, totals_, false, request_.dialect)
                                .check(counts.failed_record);
    if (own.kind != RecordFault::Kind::kNone) {
      const std::optional<InputLine> found =
          find_faulty_line(env_, input_search(), keys, item_positions_, totals_, false);
      return found ? record_reason(*found) : result.reason;
    }
    const std::optional<InputLine> found =
        find_record_line(env_, input_search(), counts.failed_record, stream_fields_);
    if (!found || counts.failure_what.empty()) return result.reason;
    return counts.failure_what + " at " + input_place(request_.input_path, found->number);
  }

  std::string record_reason(const InputLine& line) const {
    const RecordFault& fault = line.fault;
    const std::string place =
        input_place(request_.input_path, line.number, fault.field, fault.text);
    switch (fault.kind) {
      case RecordFault::Kind::kTooShort:
        return "record too short at " + place + ": " + std::to_string(fault.fields) + " fields, " +
               std::to_string(fault.needed) + " needed";
      case RecordFault::Kind::kNotNumber:
        return "not wholly a number at " + place;
      case RecordFault::Kind::kNotFinite:
        return std::string(kNotFiniteNumber) + " at " + place;
      case RecordFault::Kind::kBeyondCapacity:
        return std::string(kBeyondExactCapacity) + " at " + place;
      default:
        return "no exact value at " + place;
    }
  }

  // The items counted as their leading number or 0 make one warning.
  void note_not_numbers(const CompactCounts& counts) {
    if (counts.not_numbers == 0) return;
    const std::vector<int> keys = key_positions(keys_);
    const std::optional<InputLine> found =
        find_faulty_line(env_, input_search(), keys, item_positions_, totals_, true);
    const std::string first =
        found && found->fault.kind == RecordFault::Kind::kNotNumber
            ? input_place(request_.input_path, found->number, found->fault.field, found->fault.text)
            : "in sorted order field " + std::to_string(counts.first_not_number_field) + " " +
                  quoted_data(counts.first_not_number, kShownDataBytes);
    notes_.push_back(
        counts.not_numbers == 1
            ? "1 item field was not wholly a number and counted as its leading number or 0 "
              "(first: " +
                  first + ")"
            : std::to_string(counts.not_numbers) +
                  " item fields were not wholly numbers and counted as their leading number or 0 "
                  "(first: " +
                  first + ")");
  }

  // Everything the job made goes: work files, intermediate and temporary output.
  void interrupted() {
    created_.remove_all(env_);
    outcome_.status = JobStatus::kInterrupted;
    outcome_.reason = std::string(messages::kInterrupted);
    report(event(JobEventKind::kInterrupted, messages::kInterrupted));
  }

  void report_progress(JobPhase phase, std::int64_t count, std::int64_t total = 0) const {
    if (request_.progress) request_.progress(phase, count, total);
  }

  SortOptions sort_options() {
    SortOptions options;
    options.env = &env_;
    options.created_files = &created_;
    options.work_dir = request_.work_dir;
    options.work_folder = &work_folder_;
    options.memory_budget =
        request_.memory_budget == 0 ? 0 : std::max(request_.memory_budget, kMinMemoryBudget);
    options.max_run_records = request_.max_run_records;
    options.threads = request_.threads;
    options.console = request_.console;
    options.stop = request_.stop;
    options.first_line_number = header_ ? header_lines_ + 1 : 1;
    options.dialect = request_.dialect;
    options.fail_at_ctrl_z = request_.strict;
    options.progress = [this](std::int64_t records) {
      report_progress(JobPhase::kSorting, records);
    };
    options.merge_progress = [this](std::int64_t done, std::int64_t total) {
      report_progress(JobPhase::kMerging, done, total);
    };
    options.input_read = [this](std::int64_t records) {
      sorted_records_.store(records, std::memory_order_relaxed);
    };
    return options;
  }

  bool sort_ended(const SortResult& result, const SortCounts& counts) {
    outcome_.total_records = counts.total_records;
    outcome_.workfile_count = counts.workfile_count;
    notes_.insert(notes_.end(), counts.warnings.begin(), counts.warnings.end());
    if (result.ok()) {
      report(event(JobEventKind::kSortCompleted, messages::kSortCompleted));
      return true;
    }
    if (result.code == SortCode::kInterrupted) {
      interrupted();
    } else {
      fail_sort(result.code, result.reason);
    }
    return false;
  }

  // The compaction's options, for a sorted file read back or a stream.
  CompactOptions compact_options(const std::vector<int>& keys, const std::vector<int>& items,
                                 bool read_back) {
    CompactOptions options;
    options.env = &env_;
    options.stop = request_.stop;
    options.output_name = request_.output_path;
    options.first_line = output_first_line(keys, items);
    options.totals = totals_;
    options.dialect = request_.dialect;
    options.key_parts = key_parts(keys_);
    // A file read back is checked to be in order; a stream never left memory.
    if (read_back) options.order_keys = &keys_;
    options.pool = pool_;
    options.progress = [this](std::int64_t records) {
      report_progress(JobPhase::kCompacting, records,
                      sorted_records_.load(std::memory_order_relaxed));
    };
    return options;
  }

  // The compaction of the intermediate file into the output.
  CompactResult compact(std::unique_ptr<SequentialFile> sorted_file, const fs::path& sorted_name,
                        const std::vector<int>& items, CompactCounts& counts) {
    TextReader reader(env_);
    reader.adopt(std::move(sorted_file));
    std::unique_ptr<WritableFile> file;
    std::string reason;
    if (!output_.open(file, reason)) return {CompactCode::kOutputNotCreated, std::move(reason)};
    TextWriter writer(env_);
    writer.adopt(std::move(file));
    const std::vector<int> keys = key_positions(keys_);
    return compact_file(reader, sorted_name, writer, request_.output_path, keys, items, counts,
                        compact_options(keys, items, true));
  }

  // Where the sorted records go when the output cannot be made: nowhere, and
  // the sort goes on, for its own failure comes first.
  struct DroppedRecords : RecordSink {
    void take(std::string&, std::int64_t) override {}
  };

  // The one flow of a job. With two threads or more the sort hands its
  // sorted records in blocks straight to the compaction (CompactStream), so
  // they are never written out and read back, and its pieces are grouped on
  // the pool beside the merging. With one thread, or when no thread can be
  // had, the sort writes them to the intermediate file in the work folder
  // and the compaction reads that back afterwards. A failure of the sort is
  // the sort's even when the compaction, cut off, failed too.
  bool sort_and_compact(const std::vector<int>& items) {
    start_sort();
    if (!input_opened_ && !open_input()) return false;
    SortOptions options = sort_options();
    SortedOutput sorted;
    CompactResult compact_result;
    CompactCounts compact_counts;
    // The job's threads, made once; one thread makes none.
    TaskPool pool(env_, pool_workers(effective_threads(request_.threads)));
    options.pool = &pool;
    pool_ = &pool;
    fs::path sorted_name = request_.output_path;
    const bool streamed = pool.workers() > 0;
    TextWriter stream_output(env_);
    std::optional<CompactStream> stream;
    DroppedRecords dropped;
    if (streamed) {
      std::unique_ptr<WritableFile> file;
      std::string reason;
      if (output_.open(file, reason)) {
        stream_output.adopt(std::move(file));
        if (std::optional<bool> grouped = group_first(stream_output, items, options)) {
          return *grouped;
        }
        const std::vector<int> keys = key_positions(keys_);
        stream.emplace(stream_output, sorted_name, request_.output_path, keys, items,
                       compact_counts, compact_options(keys, items, false));
        sorted.records = &*stream;
      } else {
        compact_result = {CompactCode::kOutputNotCreated, std::move(reason)};
        sorted.records = &dropped;
      }
      options.sorted_line_end = LineEnd::kLf;
      // The stream never leaves the job: its records carry only what the
      // compaction reads.
      stream_fields_ = stream_fields(key_positions(keys_), items, totals_);
      options.kept_fields = stream_fields_;
    }
    std::unique_ptr<SequentialFile> intermediate;
    if (!streamed) {
      IoStatus status = work_folder_.create(kIntermediateFileName, sorted.file, intermediate_);
      if (status.ok()) status = sorted.file->read_back(intermediate);
      if (!status.ok()) {
        fail_sort(SortCode::kSortedFileFailed,
                  reasons::cannot_create(intermediate_, status.message()));
        return false;
      }
      // Read back only as it was written (job/read_back_check.h).
      sorted.file = read_back_check_.watch(std::move(sorted.file));
      intermediate = read_back_check_.check(std::move(intermediate));
      sorted_name = intermediate_;
    }
    sorted.name = sorted_name;
    SortCounts counts;
    const SortResult result =
        sort_file(input_, request_.input_path, std::move(sorted), keys_, counts, options);
    if (stream) {
      compact_result = stream->finish();
    } else if (!streamed && result.ok()) {
      compact_result = compact(std::move(intermediate), sorted_name, items, compact_counts);
    }
    if (!sort_ended(result, counts)) return false;
    outcome_.inrec = compact_counts.inrec;
    outcome_.outrec = compact_counts.outrec;
    if (compact_result.ok() && compact_counts.inrec != counts.total_records) {
      compact_result = {
          CompactCode::kReadFailed,
          reasons::wrong_record_count(sorted_name, compact_counts.inrec, counts.total_records)};
    }
    return compacted_to_output(compact_result, compact_counts);
  }

  // Groups the records as they are read, where that gives the bytes the sort
  // and the compaction would (grouping/group_input.h): the job's result then,
  // else nullopt with the input read again from its start. Only an input
  // that can be read twice is tried.
  std::optional<bool> group_first(TextWriter& output, const std::vector<int>& items,
                                  const SortOptions& sort) {
    // A budget or runs set for the job ask for the sort itself (-S tunes it).
    if (!input_rewindable_ || request_.memory_budget != 0 ||
        request_.max_run_records != kMaxRunRecords) {
      return std::nullopt;
    }
    const std::vector<int> keys = key_positions(keys_);
    GroupInputOptions options;
    options.keys = &keys_;
    options.compact = compact_options(keys, items, false);
    options.pool = pool_;
    options.memory_budget = effective_memory_budget(sort.memory_budget);
    options.progress = sort.progress;
    options.console = request_.console;
    if (!can_group_input(options)) return std::nullopt;
    input_.set_line_limit(options.memory_budget);
    std::int64_t records = 0;
    CompactCounts compact_counts;
    CompactResult result;
    if (group_input(input_, output, request_.output_path, keys, items, options, records,
                    compact_counts, result) == GroupOutcome::kGaveUp) {
      if (const IoStatus again = input_.rewind(); !again.ok()) {
        fail_sort(SortCode::kOtherFailure,
                  reasons::cannot_read(request_.input_path, again.message()));
        return false;
      }
      if (!read_start()) return false;
      return std::nullopt;
    }
    SortCounts counts;
    counts.total_records = records;
    SortResult read;
    if (!input_.close()) {
      read = {SortCode::kOtherFailure, reasons::cannot_read(request_.input_path, input_.error())};
    }
    if (read.ok() && sort.input_read) sort.input_read(records);
    if (!sort_ended(read, counts)) return false;
    report_progress(JobPhase::kCompacting, compact_counts.inrec, records);
    outcome_.inrec = compact_counts.inrec;
    outcome_.outrec = compact_counts.outrec;
    return compacted_to_output(result, compact_counts);
  }

  void start_sort() {
    if (sort_started_) return;
    sort_started_ = true;
    report(event(JobEventKind::kSortStarted, messages::kSortingStarted));
  }

  // Opens the input and reads its header, when it has one. A failure is the
  // sort's, reported after its start as any failure of the sort is.
  bool open_input() {
    input_opened_ = true;
    input_.keep_carriage_returns(request_.dialect.rfc4180);
    if (!input_.open(request_.input_path, TextReader::Decode::kContents)) {
      start_sort();
      fail_sort(SortCode::kInputNotOpened,
                reasons::cannot_open(request_.input_path, input_.error()));
      return false;
    }
    // Nothing is read yet: this only asks whether the file can be read twice.
    input_rewindable_ = input_.rewind().ok();
    return read_start();
  }

  // The input's first bytes: a byte order mark, and the header.
  bool read_start() {
    // A byte order mark is the file's, not its first line's; the output gets it too.
    input_bom_ = input_.skip_prefix(kUtf8ByteOrderMark);
    std::string header_error;
    if (request_.header &&
        !read_header(input_, request_.dialect, header_, header_lines_, header_error) &&
        !header_error.empty()) {
      start_sort();
      fail_sort(SortCode::kOtherFailure, reasons::cannot_read(request_.input_path, header_error));
      return false;
    }
    return true;
  }

  // Puts the output in place after a successful compaction, or reports why not.
  bool compacted_to_output(const CompactResult& result, const CompactCounts& counts) {
    switch (result.code) {
      case CompactCode::kOk: {
        note_not_numbers(counts);
        std::string reason;
        if (!output_.commit(reason, notes_)) {
          fail_compaction(CompactCode::kWriteFailed, std::move(reason));
          return false;
        }
        report(event(JobEventKind::kCompactionCompleted, messages::kCompactionCompleted));
        return true;
      }
      case CompactCode::kInterrupted:
        interrupted();
        return false;
      default:
        // The intermediate file read back is not what was written: it goes,
        // and the reason says where it differs.
        if (!read_back_check_.error().empty()) {
          created_.remove(env_, intermediate_);
          fail_compaction(CompactCode::kReadFailed,
                          reasons::cannot_read(intermediate_, read_back_check_.error()));
          return false;
        }
        // The sorted data were sound when the standard output could not take
        // them (a reader such as `head` that has gone): nothing to look at.
        if (result.code == CompactCode::kWriteFailed && output_.is_standard_output() &&
            !intermediate_.empty()) {
          created_.remove(env_, intermediate_);
        }
        fail_compaction(result.code, located_reason(result, counts));
        return false;
    }
  }

  void finish() {
    if (!intermediate_.empty()) created_.remove(env_, intermediate_);
    work_folder_.remove();
    outcome_.status = JobStatus::kDone;
    JobEvent e = event(JobEventKind::kDone, "inrec=" + std::to_string(outcome_.inrec) +
                                                " outrec=" + std::to_string(outcome_.outrec));
    e.inrec = outcome_.inrec;
    e.outrec = outcome_.outrec;
    e.warnings = warnings();
    report(std::move(e));
  }

  // Sixteen writes of the merge's 128 KiB buffer: room for the two sides'
  // speeds to drift apart for a while without either one waiting.

  const JobRequest& request_;
  Env& env_;
  CreatedFiles own_created_;
  CreatedFiles& created_;
  WorkFolder work_folder_;
  OutputFile output_;
  TextReader input_;
  bool input_opened_ = false;
  bool sort_started_ = false;
  KeyTable keys_;  // the request's keys, named ones resolved to their fields
  std::array<std::string, kMaxKeys> key_names_{};  // the names still to resolve
  std::vector<std::string> item_names_;            // one per item; empty for a position
  fs::path intermediate_;                          // the intermediate file, when the job makes one
  ReadBackCheck read_back_check_;                  // of the intermediate file's bytes
  TaskPool* pool_ = nullptr;                       // the job's threads, while it sorts and compacts
  std::optional<std::string> header_;              // the input's first line, with request.header
  std::int64_t header_lines_ = 0;                  // the input lines the header took
  std::vector<std::string> notes_;                 // lines for the user beside removal warnings
  bool input_rewindable_ = false;                  // the input can be read a second time
  bool input_bom_ = false;                         // the input began with a byte order mark
  std::vector<int> item_positions_;
  // The fields the sorted stream kept of each record; none: records whole.
  FieldSelection stream_fields_;
  TotalsOptions totals_;
  std::atomic<std::int64_t> sorted_records_{0};
  JobOutcome outcome_;
};

}  // namespace

const std::string& JobOutcome::final_text() const {
  static const std::string kNoText;
  return events.empty() ? kNoText : events.back().text;
}

JobOutcome run_job(const JobRequest& request) {
  return Job(request).run();
}

}  // namespace kelvorin
