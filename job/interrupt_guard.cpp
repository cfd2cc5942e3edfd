#include "job/interrupt_guard.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <system_error>

namespace kelvorin {
namespace {

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

InterruptGuard::InterruptGuard(std::function<void()> cleanup, std::chrono::milliseconds grace)
    : cleanup_(std::move(cleanup)), grace_(grace) {
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, which
  // the job reports and cleans up after, instead of ending the process with
  // its files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Blocked before the thread starts, so every thread inherits the mask and
  // only the watcher receives these signals.
  const sigset_t set = interrupt_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error& error) {
    // No thread to be had (a process limit, no memory): the signals keep
    // their default action, and the caller says so.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    error_ = error.code().message();
  } catch (const std::bad_alloc&) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    error_ = "not enough memory";
  }
}

InterruptGuard::~InterruptGuard() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  finished_changed_.notify_all();
  if (!watcher_.joinable()) return;
  pthread_kill(watcher_.native_handle(), SIGHUP);  // wakes sigwait
  watcher_.join();
}

void InterruptGuard::job_finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
}

void InterruptGuard::watch() {
  const sigset_t set = interrupt_signals();
  int received = 0;
  if (sigwait(&set, &received) != 0) return;
  std::unique_lock lock(mutex_);
  if (shutting_down_) return;
  signal_number_.store(received);
  stop_.store(true);
  if (finished_changed_.wait_for(lock, grace_, [this] { return finished_ || shutting_down_; })) {
    return;
  }
  cleanup_();
  _exit(128 + received);
}

}  // namespace kelvorin
