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
#include "cli/outcome_report.h"
#include "cli/progress_line.h"
#include "cli/standard_streams.h"
#include "job/interrupt_guard.h"
#include "job/job.h"

namespace {

using namespace kelvorin::cli;

constexpr char kGaveUpText[] =
    "kelvorin-cli: interrupted; the job did not stop in time, work files removed\n";

int run(const std::vector<std::string>& args) {
  const auto parsed = parse_cli(args);
  switch (parsed.status) {
    case ParseStatus::kHelp:
      return report_line(usage_text());
    case ParseStatus::kVersion:
      return report_line("kelvorin-cli " KELVORIN_VERSION);
    case ParseStatus::kError:
      std::fprintf(stderr, "%s\n", parsed.message.c_str());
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
    std::fprintf(stderr, "kelvorin-cli: cannot watch for interrupts: %s\n",
                 interrupts.error().c_str());
    return kExitFailed;
  }

  kelvorin::StderrConsole console;
  ProgressLine progress(stderr);
  kelvorin::JobRequest request(options.job);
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
  return report_outcome(outcome, interrupts.signal_number());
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
    std::fprintf(stderr, "kelvorin-cli: %s\n", error.what());
    return kExitFailed;
  }
}
