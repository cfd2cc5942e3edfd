#include "ui/job_runner.h"

#include <QCoreApplication>
#include <utility>

namespace kelvorin {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
  if (thread_ == nullptr) return;
  stop();
  thread_->wait();
  delete thread_;
}

void JobRunner::start(JobRequest request, StepHandler on_step, FinishHandler on_finished) {
  if (running()) return;
  on_step_ = std::move(on_step);
  on_finished_ = std::move(on_finished);
  stop_.store(false);
  {
    std::lock_guard lock(mutex_);
    steps_.clear();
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
    error = std::current_exception();
  }
  if (outcome) {
    for (const JobStep& step : outcome->steps) post(step);
  }
  {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    error_ = error;
    finished_ = true;
  }
  QMetaObject::invokeMethod(
      this, [this] { deliver(); }, Qt::QueuedConnection);
}

void JobRunner::post(JobStep step) {
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  QMetaObject::invokeMethod(
      this, [this] { deliver(); }, Qt::QueuedConnection);
}

void JobRunner::deliver() {
  // A handler may open a modal box, whose event loop calls this again: the
  // outer call goes on with the rest, so steps never overtake one another.
  if (delivering_) return;
  delivering_ = true;
  for (;;) {
    std::optional<JobStep> step;
    bool finished = false;
    {
      std::lock_guard lock(mutex_);
      if (!steps_.empty()) {
        step = std::move(steps_.front());
        steps_.pop_front();
      } else {
        finished = finished_ && thread_ != nullptr;
      }
    }
    if (step) {
      if (on_step_) on_step_(*step);
      continue;
    }
    if (!finished) {
      delivering_ = false;
      return;
    }
    break;
  }
  delivering_ = false;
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

void JobRunner::wait() {
  while (running()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

}  // namespace kelvorin
