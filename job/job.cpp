#include "job/job.h"

#include <optional>
#include <system_error>

#include "compaction/compact_file.h"
#include "job/item_positions.h"
#include "job/messages.h"
#include "job/path_checks.h"
#include "job/work_dir_lock.h"
#include "sort/sort_file.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;

JobStep message_box(std::string_view text) {
  return {JobStepKind::kMessageBox, std::string(text)};
}
JobStep progress_label(std::string_view text) {
  return {JobStepKind::kProgressLabel, std::string(text)};
}
JobStep result_label(std::string_view text) {
  return {JobStepKind::kResultLabel, std::string(text)};
}
JobStep exception(std::string_view text) {
  return {JobStepKind::kException, std::string(text)};
}

std::optional<std::string> path_refusal(const JobRequest& request) {
  if (names_same_file(request.input_path, request.output_path)) {
    return std::string(messages::kSamePaths);
  }
  if (is_job_work_file(request.input_path, request.work_dir) ||
      is_job_work_file(request.output_path, request.work_dir)) {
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
    const long long position = keys.keyptr[k] + 1LL;
    if (position < 1 || position > kMaxFieldPosition) {
      return std::string(messages::kBadKeyPosition) + std::to_string(position);
    }
  }
  return std::nullopt;
}

// The compaction groups by the same fields the sort sorts by.
std::vector<int> key_positions(const KeyTable& keys) {
  std::vector<int> positions;
  for (int k = 0; k < keys.keycount; ++k) positions.push_back(keys.keyptr[k] + 1);
  return positions;
}

std::string sort_failure_box(int code) {
  switch (code) {
    case kSortInputNotOpened:
      return std::string(messages::kInputOpenError);
    case kSortSortedFileFailed:
      return std::string(messages::kOutputOpenError);
    case kSortWorkFileFailed:
      return std::string(messages::kSortworkOpenError);
    case kSortMergeFailed:
      return std::string(messages::kMergeError);
    default:
      return {};
  }
}

class Job {
 public:
  explicit Job(const JobRequest& request)
      : request_(request), intermediate_(request.work_dir / kIntermediateFileName) {}

  JobOutcome run() {
    if (auto refusal = path_refusal(request_)) return refuse(*refusal);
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
    if (sort() && compact(items.positions)) finish();
    // A failed job's intermediate file stays for a look; it is no longer ours.
    forget_work_file(intermediate_);
    return outcome_;
  }

 private:
  JobOutcome refuse(std::string_view text, std::string reason = {}) {
    outcome_.status = JobStatus::kRefused;
    outcome_.steps.push_back(message_box(text));
    outcome_.reason = std::move(reason);
    return outcome_;
  }

  void fail(JobStep step, std::string reason) {
    outcome_.status = JobStatus::kFailed;
    outcome_.steps.push_back(std::move(step));
    outcome_.reason = std::move(reason);
  }

  // The sort removes its own work files when stopped; the intermediate file
  // is the job's.
  void interrupted() {
    remove_intermediate();
    outcome_.status = JobStatus::kInterrupted;
    outcome_.steps.push_back(result_label(messages::kInterrupted));
    outcome_.reason = std::string(messages::kInterrupted);
  }

  void report(JobPhase phase, std::int64_t count, std::int64_t total = 0) const {
    if (request_.progress) request_.progress(phase, count, total);
  }

  bool sort() {
    outcome_.steps.push_back(progress_label(messages::kSortingStarted));
    SortOptions options;
    options.work_dir = request_.work_dir;
    options.memory_budget = request_.memory_budget;
    options.threads = request_.threads;
    options.console = request_.console;
    options.stop = request_.stop;
    options.progress = [this](std::int64_t records) { report(JobPhase::kSorting, records); };
    options.merge_progress = [this](std::int64_t done, std::int64_t total) {
      report(JobPhase::kMerging, done, total);
    };
    SortCounts counts;
    note_work_file(intermediate_);
    const SortResult result =
        sort_file(request_.input_path, intermediate_, request_.keys, counts, options);
    outcome_.total_records = counts.total_records;
    outcome_.workfile_count = counts.workfile_count;
    if (result.ok()) {
      outcome_.steps.push_back(progress_label(messages::kSortCompleted));
      return true;
    }
    if (result.code == kSortInterrupted) {
      interrupted();
    } else if (const std::string box = sort_failure_box(result.code); !box.empty()) {
      fail(message_box(box), result.reason);
    } else {
      fail(result_label(messages::kSortError), result.reason);
    }
    return false;
  }

  bool compact(const std::vector<int>& items) {
    const std::vector<int> keys = key_positions(request_.keys);
    CompactOptions options;
    options.stop = request_.stop;
    // The intermediate file must give back every record the sort wrote.
    options.expected_records = outcome_.total_records;
    options.progress = [this](std::int64_t records) { report(JobPhase::kCompacting, records); };
    CompactCounts counts;
    const CompactResult result =
        compact_file(intermediate_, fs::path(request_.output_path), keys, items, counts, options);
    outcome_.inrec = counts.inrec;
    outcome_.outrec = counts.outrec;
    switch (result.code) {
      case kCompactOk:
        outcome_.steps.push_back(result_label(messages::kCompactionCompleted));
        return true;
      // The window shows these as a floating-point exception; Label3 keeps
      // its text and the intermediate file stays for a look.
      case kCompactOverflow:
        fail(exception(messages::kFloatingOverflow), result.reason);
        return false;
      case kCompactInvalidOperation:
        fail(exception(messages::kFloatingInvalid), result.reason);
        return false;
      case kCompactInterrupted:
        interrupted();
        return false;
      default:
        fail(result_label(messages::kCompactionError), result.reason);
        return false;
    }
  }

  void finish() {
    remove_intermediate();
    outcome_.status = JobStatus::kDone;
    outcome_.steps.push_back(message_box("inrec=" + std::to_string(outcome_.inrec) +
                                         " outrec=" + std::to_string(outcome_.outrec)));
  }

  // The job succeeded whether or not the removal does; a leftover is only
  // named on the console, and the next job replaces it.
  void remove_intermediate() const {
    const std::string error = remove_work_file(intermediate_);
    if (!error.empty() && request_.console != nullptr) {
      console_printf(*request_.console, "%s\n", error.c_str());
    }
  }

  const JobRequest& request_;
  const fs::path intermediate_;
  JobOutcome outcome_;
};

}  // namespace

const std::string& JobOutcome::final_text() const {
  static const std::string kNoText;
  return steps.empty() ? kNoText : steps.back().text;
}

JobOutcome run_job(const JobRequest& request) {
  return Job(request).run();
}

void remove_job_files(const std::filesystem::path&) {
  remove_noted_work_files();
}

}  // namespace kelvorin
