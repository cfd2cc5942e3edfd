// Runs one job at a time on a worker thread, so that the window keeps painting
// and can stop it. The job's events reach the UI thread in order, through the
// event loop, as they happen; its progress is kept for the window to look at
// when it repaints.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "job/job.h"
#include "records/files/created_files.h"

namespace kelvorin {

struct JobProgress {
  JobPhase phase = JobPhase::kSorting;
  std::int64_t count = 0;  // as JobRequest::progress reports it
  std::int64_t total = 0;
  bool operator==(const JobProgress&) const = default;
};

class JobRunner : public QObject {
 public:
  // Both run on the UI thread. `on_event` gets each event as the job reports
  // it; `on_finished` gets the outcome, or the exception that ended the job
  // (then the outcome is empty), after the last event.
  using EventHandler = std::function<void(const JobEvent& event)>;
  using FinishHandler = std::function<void(const JobOutcome& outcome, std::exception_ptr error)>;

  explicit JobRunner(QObject* parent = nullptr);
  // Stops a running job and waits for it: its clean-up runs to its end.
  ~JobRunner() override;
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  bool running() const { return thread_ != nullptr; }
  // Starts `request` on a new worker thread; its stop flag, created files,
  // progress and event callbacks are the runner's. Ignored while a job runs.
  void start(JobRequest request, EventHandler on_event, FinishHandler on_finished);
  // Asks the running job to stop; it removes its work files and reports that
  // it was interrupted. Safe from any thread.
  void stop() { stop_.store(true); }
  bool stopping() const { return stop_.load(); }
  // The last progress the job reported, nothing before the first.
  std::optional<JobProgress> progress() const;
  // Blocks until the job has returned and its events are handed over: for
  // tests.
  void wait();
  // Removes every file the current job has made and not yet removed. Safe
  // from any thread: the last resort when a job does not stop in time.
  void remove_created_files();

 private:
  void work(const JobRequest& request);
  void post(JobEvent event);
  void deliver();  // on the UI thread

  EventHandler on_event_;
  FinishHandler on_finished_;
  std::atomic<bool> stop_{false};
  QThread* thread_ = nullptr;

  mutable std::mutex mutex_;  // guards what the worker hands over
  std::deque<JobEvent> events_;
  std::shared_ptr<CreatedFiles> created_;
  std::optional<JobProgress> progress_;
  std::optional<JobOutcome> outcome_;
  std::exception_ptr error_;
  bool finished_ = false;
  bool delivering_ = false;  // UI thread only
};

}  // namespace kelvorin
