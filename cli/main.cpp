// kelvorin-cli: the batch front end. It runs the same job as the window and
// prints what the window would show.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "cli/standard_streams.h"
#include "job/interrupt_guard.h"
#include "job/job.h"

namespace {

using namespace kelvorin::cli;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;

constexpr char kInterruptedText[] = "kelvorin-cli: interrupted; work files removed";
constexpr char kGaveUpText[] =
    "kelvorin-cli: interrupted; the job did not stop in time, work files removed\n";

// Standard error is the last resort: when it fails there is no one to tell.
void print_error(const std::string& text) {
  std::string ignored;
  write_line(stderr, text, ignored);
}

// Help, version or the summary on standard output; a failed write is a
// failure of the run and is named on standard error.
int print_result(const std::string& text) {
  std::string error;
  if (write_line(stdout, text, error)) return kExitDone;
  if (standard_output_is_broken_pipe()) end_as_broken_pipe();
  print_error("kelvorin-cli: cannot write to standard output: " + error);
  return kExitFailed;
}

// The reason first, so that the window's text stays the last line.
void print_reason_and_text(const kelvorin::JobOutcome& outcome) {
  if (!outcome.reason.empty() && outcome.reason != outcome.final_text()) {
    print_error(outcome.reason);
  }
  print_error(outcome.final_text());
}

int report(const kelvorin::JobOutcome& outcome, int signal_number) {
  using kelvorin::JobStatus;
  const bool to_standard_output = outcome.output_is_standard_output;
  // A leftover file is worth a line; the result stands.
  for (const std::string& warning : outcome.warnings) print_error(warning);
  switch (outcome.status) {
    case JobStatus::kDone:
      if (to_standard_output) {
        // The data went there; the summary must not land in it.
        print_error(outcome.final_text());
        return kExitDone;
      }
      return print_result(outcome.final_text());
    case JobStatus::kRefused:
      print_reason_and_text(outcome);
      return kExitRefused;
    case JobStatus::kFailed:
      // A reader that stopped reading ends the run as it ends any filter.
      if (to_standard_output && standard_output_is_broken_pipe()) end_as_broken_pipe();
      print_reason_and_text(outcome);
      return kExitFailed;
    case JobStatus::kInterrupted:
      break;
  }
  print_error(kInterruptedText);
  return 128 + (signal_number != 0 ? signal_number : SIGINT);
}

int run(const std::vector<std::string>& args) {
  const auto parsed = parse_cli(args);
  switch (parsed.status) {
    case ParseStatus::kHelp:
      return print_result(usage_text());
    case ParseStatus::kVersion:
      return print_result("kelvorin-cli " KELVORIN_VERSION);
    case ParseStatus::kError:
      print_error(parsed.message);
      return kExitRefused;
    case ParseStatus::kRun:
      break;
  }

  const CliOptions& options = parsed.options;
  // Every file the job makes is recorded here, so that the watcher can
  // remove exactly those when the job does not stop in time.
  kelvorin::CreatedFiles created;
  kelvorin::InterruptGuard interrupts(
      [&created] {
        created.remove_all(kelvorin::Env::real());
        std::string lines;
        for (const std::string& warning : created.warnings()) lines += warning + "\n";
        lines += kGaveUpText;
        const ssize_t ignored = ::write(STDERR_FILENO, lines.data(), lines.size());
        (void)ignored;
      },
      std::chrono::seconds(3));
  if (!interrupts.watching()) {
    // Without it an interrupt would leave the work files behind.
    print_error("kelvorin-cli: cannot watch for interrupts: " + interrupts.error());
    return kExitFailed;
  }

  kelvorin::StderrConsole console;
  ProgressLine progress(stderr);
  kelvorin::JobRequest request;
  request.input_path = options.input_path;
  request.output_path = options.output_path;
  request.items_text = options.items_text;
  request.keys = options.keys;
  request.work_dir = options.work_dir;
  request.memory_budget = options.buffer_size;
  request.threads = options.threads;
  request.header = options.header;
  request.console = options.verbose ? &console : nullptr;
  request.created_files = &created;
  request.stop = &interrupts.stop_flag();
  if (!options.verbose) {
    // The progress line would be torn by the diagnostic lines.
    request.progress = [&progress](kelvorin::JobPhase phase, std::int64_t count,
                                   std::int64_t total) { progress.update(phase, count, total); };
  }

  const auto outcome = kelvorin::run_job(request);
  interrupts.job_finished();
  progress.erase();
  return report(outcome, interrupts.signal_number());
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_streams();
  // A closed pipe is a write error the job reports and cleans up after, not
  // a signal that ends the process with its work files still there.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& error) {
    print_error(std::string("kelvorin-cli: ") + error.what());
    return kExitFailed;
  }
}
