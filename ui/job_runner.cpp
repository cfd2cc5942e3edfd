/*
 * Runs a job on its own QThread and brings its results back to the UI thread. The worker stores
 * events and the final outcome under the mutex, then queues a call to deliver, which empties the
 * queue, joins the thread and calls the finish handler. A non-null thread_ means that a job is
 * running, and it is set and cleared on the UI thread.
 */
#include "ui/job_runner.h"

#include <QCoreApplication>
#include <utility>

namespace kelvorin {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
  if (thread_ == nullptr) return;
  // The flag must be set before the wait, or the wait would last as long as the whole job.
  stop();
  thread_->wait();
  delete thread_;
}

void JobRunner::start(JobRequest request, EventHandler on_event, FinishHandler on_finished) {
  if (running()) return;
  on_event_ = std::move(on_event);
  on_finished_ = std::move(on_finished);
  // Cleared before the thread exists, so a stop meant for the previous job does not end this one.
  stop_.store(false);
  {
    std::lock_guard lock(mutex_);
    events_.clear();
    created_ = std::make_shared<CreatedFiles>();
    // The request holds a plain pointer; created_ keeps the object alive while the job uses it.
    request.created_files = created_.get();
    progress_.reset();
    outcome_.reset();
    error_ = nullptr;
    finished_ = false;
  }
  request.stop = &stop_;
  request.progress = [this](JobPhase phase, std::int64_t count, std::int64_t total) {
    std::lock_guard lock(mutex_);
    progress_ = JobProgress{phase, count, total};
  };
  request.on_event = [this](const JobEvent& event) { post(event); };
  thread_ = QThread::create([this, request = std::move(request)] { work(request); });
  thread_->setObjectName(QStringLiteral("job"));
  thread_->start();
}

std::optional<JobProgress> JobRunner::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void JobRunner::work(const JobRequest& request) {
  std::optional<JobOutcome> outcome;
  std::exception_ptr error;
  try {
    outcome = run_job(request);
  } catch (...) {
    // An exception must not leave the thread function, so it is carried to the finish handler
    // instead.
    error = std::current_exception();
  }
  {
    // Outcome, error and finished_ change under one lock, so deliver sees the flag only together
    // with the results.
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    error_ = error;
    finished_ = true;
  }
  QMetaObject::invokeMethod(
      this, [this] { deliver(); }, Qt::QueuedConnection);
}

void JobRunner::post(JobEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  QMetaObject::invokeMethod(
      this, [this] { deliver(); }, Qt::QueuedConnection);
}

void JobRunner::deliver() {
  // A handler may open a modal box, whose event loop calls this again: the
  // outer call goes on with the rest, so events never overtake one another.
  if (delivering_) return;
  delivering_ = true;
  for (;;) {
    std::optional<JobEvent> event;
    bool finished = false;
    {
      std::lock_guard lock(mutex_);
      if (!events_.empty()) {
        event = std::move(events_.front());
        events_.pop_front();
      } else {
        // finished_ stays true after the job has ended. The test of thread_ lets calls still
        // queued from earlier posts return without finishing a second time.
        finished = finished_ && thread_ != nullptr;
      }
    }
    if (event) {
      // The mutex is released here, so the worker can go on posting while the handler runs.
      if (on_event_) on_event_(*event);
      continue;
    }
    if (!finished) {
      delivering_ = false;
      return;
    }
    break;
  }
  delivering_ = false;
  // The worker sets finished_ before it queues its last call, so it may still be returning; a
  // QThread must not be deleted while it runs.
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  JobOutcome outcome;
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    if (outcome_) outcome = std::move(*outcome_);
    error = error_;
  }
  if (on_finished_) on_finished_(outcome, error);
}

void JobRunner::remove_created_files() {
  std::shared_ptr<CreatedFiles> created;
  {
    std::lock_guard lock(mutex_);
    created = created_;
  }
  // The local shared_ptr keeps the list alive outside the lock, even if start replaces created_
  // meanwhile.
  if (created) created->remove_all(Env::real());
}

void JobRunner::wait() {
  while (running()) {
    // Sleeps until an event arrives; the queued deliver calls wake it, and the last one clears
    // thread_.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace kelvorin
