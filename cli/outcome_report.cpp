#include "cli/outcome_report.h"

#include <csignal>

#include "cli/standard_streams.h"

namespace kelvorin::cli {
namespace {

// Standard error is the last resort: when it fails there is no one to tell.
void print_error(std::FILE* err, const std::string& text) {
  std::string ignored;
  write_line(err, text, ignored);
}

// The reason first, so that the window's text stays the last line.
void print_reason_and_text(std::FILE* err, const JobOutcome& outcome) {
  if (!outcome.reason.empty() && outcome.reason != outcome.final_text()) {
    print_error(err, outcome.reason);
  }
  print_error(err, outcome.final_text());
}

}  // namespace

int report_line(const std::string& text, ReportStreams streams) {
  std::string error;
  if (write_line(streams.out, text, error)) return kExitDone;
  if (is_broken_pipe(streams.out)) end_as_broken_pipe();
  print_error(streams.err, "kelvorin-cli: cannot write to standard output: " + error);
  return kExitFailed;
}

int report_outcome(const JobOutcome& outcome, int signal_number, ReportStreams streams) {
  // A leftover file is worth a line; the result stands.
  for (const std::string& warning : outcome.warnings) print_error(streams.err, warning);
  switch (outcome.status) {
    case JobStatus::kDone:
      if (outcome.output_is_standard_output) {
        // The data went there; the summary must not land in it.
        print_error(streams.err, outcome.final_text());
        return kExitDone;
      }
      return report_line(outcome.final_text(), streams);
    case JobStatus::kRefused:
      print_reason_and_text(streams.err, outcome);
      return kExitRefused;
    case JobStatus::kFailed:
      // A reader that stopped reading ends the run as it ends any filter.
      if (outcome.output_is_standard_output && is_broken_pipe(stdout)) end_as_broken_pipe();
      print_reason_and_text(streams.err, outcome);
      return kExitFailed;
    case JobStatus::kInterrupted:
      break;
  }
  print_error(streams.err, kInterruptedText);
  return 128 + (signal_number != 0 ? signal_number : SIGINT);
}

}  // namespace kelvorin::cli
