// One sort-and-compact job, as both front ends run it: checks the request,
// sorts the input into the intermediate file, compacts it into the output and
// removes the intermediate file. It reports what the user is to see, in order;
// the front ends only display it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/console.h"
#include "records/created_files.h"
#include "records/env.h"
#include "records/key_table.h"

namespace kelvorin {

inline constexpr std::string_view kIntermediateFileName = "KELVORIN.WK";

enum class JobPhase { kSorting, kMerging, kCompacting };

struct JobRequest {
  std::string input_path;   // as given, byte for byte; "-" is the standard input
  std::string output_path;  // as given, byte for byte; "-" is the standard output
  std::string items_text;   // the item columns, blank-separated, e.g. "3 5"
  KeyTable keys;
  std::filesystem::path work_dir = ".";  // work files and KELVORIN.WK
  std::size_t memory_budget = 0;         // 0: the sort's default; raised to kMinMemoryBudget
  std::size_t threads = 0;               // threads of the sort; 0: the machine's cores
  // The input's first line is a header: not sorted, not totalled, and the
  // output starts with its key and item fields (job/header_line.h).
  bool header = false;
  Console* console = nullptr;  // diagnostic lines; nullptr drops them
  Env* env = nullptr;          // the file system; nullptr: the real one
  // Records every file the job creates until it is removed or handed over,
  // so that a clean-up on another thread (an interrupt that the job does not
  // notice in time) removes exactly those; nullptr: the job keeps its own.
  CreatedFiles* created_files = nullptr;
  const std::atomic<bool>* stop = nullptr;
  // Sorting and compacting: count = records read so far, total = 0.
  // Merging: count = merges done, total = merges in all.
  std::function<void(JobPhase phase, std::int64_t count, std::int64_t total)> progress;
};

// What the window shows, in the order it happens.
enum class JobStepKind {
  kMessageBox,     // a modal message box with the text
  kProgressLabel,  // Label4's caption becomes the text
  kResultLabel,    // Label3's caption becomes the text
  kException,      // the exception display with the message (it adds its ".")
};

struct JobStep {
  JobStepKind kind;
  std::string text;
  bool operator==(const JobStep&) const = default;
};

enum class JobStatus {
  kDone,         // output written, intermediate file removed
  kRefused,      // nothing started: a check before the sort failed
  kFailed,       // the sort or the compaction failed
  kInterrupted,  // request.stop was set; work files removed
};

struct JobOutcome {
  JobStatus status = JobStatus::kDone;
  std::vector<JobStep> steps;
  std::string reason;  // kFailed: one line saying what went wrong
  // Lines the user should read though the job's status stands: a file the
  // job made that could not be removed, with the reason.
  std::vector<std::string> warnings;
  bool output_is_standard_output = false;
  std::int64_t inrec = 0;
  std::int64_t outrec = 0;
  std::int64_t total_records = 0;
  std::int64_t workfile_count = 0;
  // The user-facing text of a refusal or failure: the last step's text.
  const std::string& final_text() const;
};

JobOutcome run_job(const JobRequest& request);

}  // namespace kelvorin
