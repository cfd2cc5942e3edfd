/*
 * Feeds hand-made job outcomes to report_outcome and checks which stream each line lands on, in
 * what order, and the status returned. No job runs: outcome_of builds the input, temporary files
 * stand in for the two standard streams, and contents reads them back.
 */
#include "cli/outcome_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvorin::cli {
namespace {

// The bytes written to a temporary stream.
std::string contents(std::FILE* stream) {
  // A stream just written to must be flushed or repositioned before it is read.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  // c is an int so that a 0xFF byte stays distinct from EOF.
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(char(c));
  return text;
}

// The defaults describe an outcome with no reason, no warnings and its data in a file, so a case
// spells out only what it changes.
JobOutcome outcome_of(JobStatus status, std::vector<JobStep> steps, std::string reason = {},
                      std::vector<std::string> warnings = {}, bool to_standard_output = false) {
  JobOutcome outcome;
  outcome.status = status;
  outcome.steps = std::move(steps);
  outcome.reason = std::move(reason);
  outcome.warnings = std::move(warnings);
  outcome.output_is_standard_output = to_standard_output;
  return outcome;
}

TEST(ReportOutcome, WhereEachLineGoesAndTheExitStatus) {
  const JobStep summary{JobStepKind::kMessageBox, "inrec=2 outrec=1"};
  const JobStep compaction_error{JobStepKind::kResultLabel, "Error occured in COMPACTION process"};
  // Used with done and failed outcomes alike: the warning comes first on err and does not alter
  // the exit status.
  const std::vector<std::string> leftover{"cannot remove w/KELVORIN.WK: Permission denied"};
  const struct {
    const char* what;
    JobOutcome outcome;
    // 0 means no signal was seen; an interrupted job then exits as for SIGINT, 128 + 2 = 130 on
    // Linux.
    int signal_number;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"done", outcome_of(JobStatus::kDone, {summary}), 0, 0, "inrec=2 outrec=1\n", ""},
      {"done, a file left behind", outcome_of(JobStatus::kDone, {summary}, {}, leftover), 0, 0,
       "inrec=2 outrec=1\n", leftover[0] + "\n"},
      {"done into the standard output", outcome_of(JobStatus::kDone, {summary}, {}, leftover, true),
       0, 0, "", leftover[0] + "\ninrec=2 outrec=1\n"},
      {"failed",
       outcome_of(JobStatus::kFailed, {compaction_error}, "cannot write o: EIO", leftover), 0, 1,
       "", leftover[0] + "\ncannot write o: EIO\nError occured in COMPACTION process\n"},
      {"refused, the reason is the text",
       outcome_of(JobStatus::kRefused, {{JobStepKind::kMessageBox, "ERROR 0 ITEMS"}},
                  "ERROR 0 ITEMS"),
       0, 2, "", "ERROR 0 ITEMS\n"},
      {"interrupted by SIGTERM", outcome_of(JobStatus::kInterrupted, {}), SIGTERM, 128 + SIGTERM,
       "", "kelvorin-cli: interrupted; work files removed\n"},
      {"stopped without a signal", outcome_of(JobStatus::kInterrupted, {}), 0, 128 + SIGINT, "",
       "kelvorin-cli: interrupted; work files removed\n"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // Stops the test here, before a null stream can reach report_outcome or contents.
    ASSERT_TRUE(out != nullptr && err != nullptr);
    EXPECT_EQ(report_outcome(c.outcome, c.signal_number, {out, err}), c.exit_code) << c.what;
    EXPECT_EQ(contents(out), c.out) << c.what;
    EXPECT_EQ(contents(err), c.err) << c.what;
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace kelvorin::cli
