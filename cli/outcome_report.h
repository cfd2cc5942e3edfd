// What kelvorin-cli prints for a job's outcome, and the status it exits with.
#pragma once

#include <cstdio>
#include <string>

#include "job/job.h"

namespace kelvorin::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;

inline constexpr char kInterruptedText[] = "kelvorin-cli: interrupted; work files removed";

struct ReportStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Writes the line to `out`: 0, or 1 with a line on `err` saying why it could
// not be written. When `out` is a pipe whose reader has gone, the process
// ends quietly by SIGPIPE instead, as a filter in a pipeline does.
int report_line(const std::string& text, ReportStreams streams = {});

// The warnings first, one a line on `err`, whatever the status. Done: the
// summary on `out`, or on `err` when the data went to the standard output.
// Refused (2) and failed (1): the reason, then the window's text as the last
// line on `err`. Interrupted: one line, and 128 + the signal (SIGINT when 0).
int report_outcome(const JobOutcome& outcome, int signal_number, ReportStreams streams = {});

}  // namespace kelvorin::cli
