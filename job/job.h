// One sort-and-compact job, as both front ends run it: checks the request,
// sorts the input into the intermediate file, compacts it into the output and
// removes the intermediate file. It reports each step as it happens; the
// front ends decide how to show it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compaction/compact_file.h"
#include "job/job_description.h"
#include "records/files/console.h"
#include "records/files/created_files.h"
#include "records/files/env.h"
#include "sort/sort_file.h"

namespace kelvorin {

inline constexpr std::string_view kIntermediateFileName = "KELVORIN.WK";

enum class JobPhase { kSorting, kMerging, kCompacting };

struct JobEvent;

// A description and what the front end that runs it gives the job to run
// with: where diagnostics, progress and events go, the stop flag.
struct JobRequest : JobDescription {
  JobRequest() = default;
  explicit JobRequest(JobDescription description) : JobDescription(std::move(description)) {}

  // Records one sorted run holds at most; tests make it tiny so that small
  // inputs spill and merge.
  std::int64_t max_run_records = kMaxRunRecords;
  Console* console = nullptr;  // diagnostic lines; nullptr drops them
  Env* env = nullptr;          // the file system; nullptr: the real one
  // Records every file the job creates until it is removed or handed over,
  // so that a clean-up on another thread (an interrupt that the job does not
  // notice in time) removes exactly those; nullptr: the job keeps its own.
  CreatedFiles* created_files = nullptr;
  const std::atomic<bool>* stop = nullptr;
  // Sorting: count = records read so far, total = 0.
  // Merging: count = merges done, total = merges in all.
  // Compacting: count = records read so far, total = the records sorted.
  // Called on the job's thread, or on the compaction's while it runs beside
  // the last merge; never on both at once.
  std::function<void(JobPhase phase, std::int64_t count, std::int64_t total)> progress;
  // Each event as it happens, on the job's thread, before run_job goes on.
  std::function<void(const JobEvent& event)> on_event;
};

// What a job reports as it goes, in the order it happens, named for what
// happened; each front end decides how to show it.
enum class JobEventKind {
  kRefused,              // nothing started: a check before the sort failed
  kSortStarted,          //
  kSortCompleted,        //
  kSortFailed,           // sort_code says how
  kCompactionCompleted,  // the output is in place
  kCompactionFailed,     // compact_code says how; also an output that cannot be
                         // created (kOutputNotCreated) or put in place (kWriteFailed)
  kInterrupted,          // the stop flag was seen; every file the job made is removed
  kDone,                 // inrec, outrec and warnings are set
};

struct JobEvent {
  JobEventKind kind = JobEventKind::kDone;
  std::string text;    // the user's text for it, exactly as shown ("SORT COMPLETED")
  std::string reason;  // failures and some refusals: one line naming the file and the error
  SortCode sort_code = SortCode::kOk;
  CompactCode compact_code = CompactCode::kOk;
  std::int64_t inrec = 0;
  std::int64_t outrec = 0;
  std::vector<std::string> warnings;  // kDone: as JobOutcome::warnings
  bool operator==(const JobEvent&) const = default;
};

enum class JobStatus {
  kDone,         // output written, intermediate file removed
  kRefused,      // nothing started: a check before the sort failed
  kFailed,       // the sort or the compaction failed
  kInterrupted,  // request.stop was set; work files removed
};

struct JobOutcome {
  JobStatus status = JobStatus::kDone;
  std::vector<JobEvent> events;  // every event, in order
  std::string reason;            // kFailed: one line saying what went wrong
  // Lines the user should read though the job's status stands: a file the
  // job made that could not be removed, with the reason.
  std::vector<std::string> warnings;
  bool output_is_standard_output = false;
  std::int64_t inrec = 0;
  std::int64_t outrec = 0;
  std::int64_t total_records = 0;
  std::int64_t workfile_count = 0;
  // The user-facing text of the ending: the last event's text.
  const std::string& final_text() const;
};

JobOutcome run_job(const JobRequest& request);

}  // namespace kelvorin
