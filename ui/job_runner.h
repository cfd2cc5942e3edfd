// Runs one job at a time on a worker thread, so that the window keeps painting
// and can stop it. What the job reports reaches the UI thread in order, through
// the event loop; its progress is kept for the window to look at when it
// repaints.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "job/job.h"

namespace kelvorin {

struct JobProgress {
  JobPhase phase = JobPhase::kSorting;
  std::int64_t count = 0;  // as JobRequest::progress reports it
  std::int64_t total = 0;
  bool operator==(const JobProgress&) const = default;
};

class JobRunner : public QObject {
 public:
  // Both run on the UI thread. `on_step` gets each step as the job reaches
  // it; `on_finished` gets the outcome, or the exception that ended the job
  // (then the outcome is empty), after the last step.
  using StepHandler = std::function<void(const JobStep& step)>;
  using FinishHandler = std::function<void(const JobOutcome& outcome, std::exception_ptr error)>;

  explicit JobRunner(QObject* parent = nullptr);
  // Stops a running job and waits for it: its clean-up runs to its end.
  ~JobRunner() override;
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  bool running() const { return thread_ != nullptr; }
  // Starts `request` on a new worker thread; its stop flag, progress and step
  // callbacks are the runner's. Ignored while a job runs.
  void start(JobRequest request, StepHandler on_step, FinishHandler on_finished);
  // Asks the running job to stop; it removes its work files and reports that
  // it was interrupted. Safe from any thread.
  void stop() { stop_.store(true); }
  bool stopping() const { return stop_.load(); }
  // The last progress the job reported, nothing before the first.
  std::optional<JobProgress> progress() const;
  // Blocks until the job has returned and its steps are handed over: for
  // tests and for the end of the program.
  void wait();

 private:
  void work(const JobRequest& request);
  void post(JobStep step);
  void deliver();  // on the UI thread

  StepHandler on_step_;
  FinishHandler on_finished_;
  std::atomic<bool> stop_{false};
  QThread* thread_ = nullptr;

  mutable std::mutex mutex_;  // guards what the worker hands over
  std::deque<JobStep> steps_;
  std::optional<JobProgress> progress_;
  std::optional<JobOutcome> outcome_;
  std::exception_ptr error_;
  bool finished_ = false;
  bool delivering_ = false;  // UI thread only
};

}  // namespace kelvorin
