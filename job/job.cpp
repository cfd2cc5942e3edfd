#include "job/job.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "compaction/compact_file.h"
#include "job/header_line.h"
#include "job/item_positions.h"
#include "job/messages.h"
#include "job/output_file.h"
#include "job/path_checks.h"
#include "job/sorted_stream.h"
#include "job/work_dir_lock.h"
#include "records/reasons.h"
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
  if (is_job_work_file(env, request.input_path, request.work_dir) ||
      is_job_work_file(env, request.output_path, request.work_dir)) {
    return std::string(messages::kWorkFilePath);
  }
  return std::nullopt;
}

std::optional<std::string> key_refusal(const KeyTable& keys) {
  if (keys.keycount <= 0) return std::string(messages::kNoKeys);
  if (keys.keycount > kMaxKeys) {
    return std::string(messages::kBadKeyCount) + std::to_string(keys.keycount);
  }
  for (int k = 0; k < keys.keycount; ++k) {
    const long long position = keys.keyptr[static_cast<std::size_t>(k)] + 1LL;
    if (position < 1 || position > kMaxFieldPosition) {
      return std::string(messages::kBadKeyPosition) + std::to_string(position);
    }
  }
  return std::nullopt;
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

class Job {
 public:
  explicit Job(const JobRequest& request)
      : request_(request),
        env_(request.env != nullptr ? *request.env : Env::real()),
        created_(request.created_files != nullptr ? *request.created_files : own_created_),
        intermediate_(work_file_path(request.work_dir, kIntermediateFileName)),
        output_(env_, created_) {}

  JobOutcome run() {
    if (auto refusal = path_refusal(env_, request_)) return refuse(*refusal);
    const ItemPositions items = parse_item_positions(request_.items_text);
    if (!items.refusal.empty()) return refuse(items.refusal);
    if (auto refusal = key_refusal(request_.keys)) return refuse(*refusal);

    // Held until the job returns: the work files there are this job's alone.
    const WorkDirLock lock(request_.work_dir);
    if (lock.status() == WorkDirLock::Status::kBusy) return refuse(messages::kWorkDirInUse);
    if (lock.status() == WorkDirLock::Status::kUnusable) {
      return refuse(
          messages::kWorkDirUnusable,
          "cannot use work directory " + request_.work_dir.string() + ": " + lock.error());
    }
    // Before the sort, so that an output that cannot be written is told at
    // once, not after sorting the whole input.
    std::string reason;
    if (!output_.prepare(fs::path(request_.output_path), reason)) {
      fail_compaction(CompactCode::kOutputNotCreated, std::move(reason));
      return done();
    }
    outcome_.output_is_standard_output = output_.is_standard_output();
    const bool side_by_side = effective_threads(request_.threads) > 1;
    if (side_by_side ? sort_and_compact(items.positions) : sort(env_) && compact(items.positions)) {
      finish();
    }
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

  // The old output stays as it was; the intermediate file stays for a look.
  void fail(JobEvent e, std::string reason) {
    output_.abandon();
    created_.forget(intermediate_);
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

  JobOutcome done() {
    outcome_.warnings = created_.warnings();
    return outcome_;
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

  SortOptions sort_options(Env& env) {
    SortOptions options;
    options.env = &env;
    options.created_files = &created_;
    options.work_dir = request_.work_dir;
    options.memory_budget =
        request_.memory_budget == 0 ? 0 : std::max(request_.memory_budget, kMinMemoryBudget);
    options.max_run_records = request_.max_run_records;
    options.threads = request_.threads;
    options.console = request_.console;
    options.stop = request_.stop;
    options.header_line = request_.header ? &header_ : nullptr;
    options.dialect = request_.dialect;
    options.progress = [this](std::int64_t records) {
      report_progress(JobPhase::kSorting, records);
    };
    options.merge_progress = [this](std::int64_t done, std::int64_t total) {
      report_progress(JobPhase::kMerging, done, total);
    };
    return options;
  }

  // The sort into the intermediate file; false when the job ends here.
  bool sort(Env& env) {
    report(event(JobEventKind::kSortStarted, messages::kSortingStarted));
    SortCounts counts;
    created_.add(intermediate_);
    intermediate_written_ = true;
    const SortResult result =
        sort_file(request_.input_path, intermediate_, request_.keys, counts, sort_options(env));
    return sorted(result, counts);
  }

  bool sorted(const SortResult& result, const SortCounts& counts) {
    outcome_.total_records = counts.total_records;
    outcome_.workfile_count = counts.workfile_count;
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

  // The sort's last merge streams into the compaction on a thread of its
  // own, so the sorted records are never written out and read back, and
  // grouping runs beside merging. A failure of the sort is the sort's even
  // when the compaction, cut off, failed too; the compaction's own failure
  // comes after the sort has completed.
  bool sort_and_compact(const std::vector<int>& items) {
    report(event(JobEventKind::kSortStarted, messages::kSortingStarted));
    CompactCounts compact_counts;
    CompactResult compact_result;
    std::thread compaction;
    const std::vector<int> keys = key_positions(request_.keys);
    std::string first_line;
    SortCounts counts;
    std::int64_t sorted_records = 0;
    SortedStreamEnv stream(env_, intermediate_, [&] {
      // Called on the sort's thread as it is about to write its first sorted
      // record: the header, if any, and the count of records are known.
      if (header_) first_line = header_output_line(*header_, keys, items, request_.dialect);
      sorted_records = counts.total_records;
      try {
        compaction = std::thread([&] {
          CompactOptions options = compact_options(stream, first_line);
          options.progress = [this, &sorted_records](std::int64_t records) {
            report_progress(JobPhase::kCompacting, records, sorted_records);
          };
          compact_result = compact_file(intermediate_, output_.write_path(), keys, items,
                                        compact_counts, options);
        });
      } catch (const std::system_error&) {
        return false;
      }
      return true;
    });
    SortOptions options = sort_options(stream);
    options.sorted_name = request_.output_path;
    options.sorted_line_end = LineEnd::kLf;
    const SortResult result =
        sort_file(request_.input_path, intermediate_, request_.keys, counts, options);
    if (!result.ok()) stream.abort();
    if (compaction.joinable()) {
      compaction.join();
    } else if (result.ok()) {
      compact_result = {CompactCode::kSortedNotOpened,
                        reasons::cannot_open(intermediate_, "the sort wrote no records")};
    }
    if (!sorted(result, counts)) return false;
    outcome_.inrec = compact_counts.inrec;
    outcome_.outrec = compact_counts.outrec;
    if (compact_result.ok() && compact_counts.inrec != counts.total_records) {
      compact_result = {
          CompactCode::kReadFailed,
          reasons::wrong_record_count(intermediate_, compact_counts.inrec, counts.total_records)};
    }
    return compacted_to_output(compact_result);
  }

  CompactOptions compact_options(Env& env, const std::string& first_line) {
    CompactOptions options;
    options.env = &env;
    options.stop = request_.stop;
    options.output_name = request_.output_path;
    options.first_line = first_line;
    options.dialect = request_.dialect;
    return options;
  }

  bool compact(const std::vector<int>& items) {
    const std::vector<int> keys = key_positions(request_.keys);
    const std::string first_line =
        header_ ? header_output_line(*header_, keys, items, request_.dialect) : "";
    CompactOptions options = compact_options(env_, first_line);
    options.expected_records = outcome_.total_records;
    options.progress = [this](std::int64_t records) {
      report_progress(JobPhase::kCompacting, records, outcome_.total_records);
    };
    CompactCounts counts;
    const CompactResult result =
        compact_file(intermediate_, output_.write_path(), keys, items, counts, options);
    outcome_.inrec = counts.inrec;
    outcome_.outrec = counts.outrec;
    return compacted_to_output(result);
  }

  // Puts the output in place after a successful compaction, or reports why not.
  bool compacted_to_output(const CompactResult& result) {
    switch (result.code) {
      case CompactCode::kOk: {
        std::string reason;
        if (!output_.commit(reason)) {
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
        // The sorted data were sound when the standard output could not take
        // them (a reader such as `head` that has gone): nothing to look at.
        if (result.code == CompactCode::kWriteFailed && output_.is_standard_output() &&
            intermediate_written_) {
          created_.remove(env_, intermediate_);
        }
        fail_compaction(result.code, result.reason);
        return false;
    }
  }

  void finish() {
    created_.remove(env_, intermediate_);
    outcome_.status = JobStatus::kDone;
    JobEvent e = event(JobEventKind::kDone, "inrec=" + std::to_string(outcome_.inrec) +
                                                " outrec=" + std::to_string(outcome_.outrec));
    e.inrec = outcome_.inrec;
    e.outrec = outcome_.outrec;
    e.warnings = created_.warnings();
    report(std::move(e));
  }

  const JobRequest& request_;
  Env& env_;
  CreatedFiles own_created_;
  CreatedFiles& created_;
  const fs::path intermediate_;
  OutputFile output_;
  std::optional<std::string> header_;  // the input's first line, with request.header
  bool intermediate_written_ = false;  // not when the sort streams into the compaction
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
