// kelvorin-cli: the batch front end. It runs the same job as the window and
// prints what the window would show.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "job/interrupt_guard.h"
#include "job/job.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;

void print_line(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

// The reason first, so that the window's text stays the last line.
void print_reason_and_text(const kelvorin::JobOutcome& outcome) {
  if (!outcome.reason.empty() && outcome.reason != outcome.final_text()) {
    print_line(stderr, outcome.reason);
  }
  print_line(stderr, outcome.final_text());
}

int report(const kelvorin::JobOutcome& outcome, int signal_number) {
  using kelvorin::JobStatus;
  switch (outcome.status) {
    case JobStatus::kDone:
      print_line(stdout, outcome.final_text());
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitDone : kExitFailed;
    case JobStatus::kRefused:
      print_reason_and_text(outcome);
      return kExitRefused;
    case JobStatus::kFailed:
      print_reason_and_text(outcome);
      return kExitFailed;
    case JobStatus::kInterrupted:
      break;
  }
  print_line(stderr, "kelvorin-cli: interrupted; work files removed");
  return 128 + (signal_number != 0 ? signal_number : SIGINT);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvorin::cli;
  const auto parsed = parse_cli(std::vector<std::string>(argv, argv + argc));
  switch (parsed.status) {
    case ParseStatus::kHelp:
      std::fputs(usage_text().c_str(), stdout);
      return kExitDone;
    case ParseStatus::kVersion:
      std::puts("kelvorin-cli " KELVORIN_VERSION);
      return kExitDone;
    case ParseStatus::kError:
      print_line(stderr, parsed.message);
      return kExitRefused;
    case ParseStatus::kRun:
      break;
  }

  const CliOptions& options = parsed.options;
  kelvorin::StderrConsole console;
  ProgressLine progress(stderr);

  kelvorin::JobRequest request;
  request.input_path = options.input_path;
  request.output_path = options.output_path;
  request.items_text = options.items_text;
  request.keys = options.keys;
  request.work_dir = options.work_dir;
  request.memory_budget = options.buffer_size;
  request.console = options.verbose ? &console : nullptr;
  // The job holds the work directory while it runs, so whatever work files
  // are there when it hangs are its own.
  kelvorin::CreatedFiles created;
  request.created_files = &created;
  kelvorin::InterruptGuard interrupts([&created] { created.remove_all(kelvorin::Env::real()); },
                                      std::chrono::seconds(3));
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
