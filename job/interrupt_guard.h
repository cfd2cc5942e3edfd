// SIGINT, SIGTERM and SIGHUP stop the running job so that it removes its work
// files. A job blocked in a read (a pipe, a stalled disk) cannot notice the
// stop, so after a grace period the files are removed here and the process
// ends at once. A guard also sets SIGXFSZ to be ignored, for the process: a
// file grown past `ulimit -f` then fails its write (EFBIG) instead of ending
// the process with the job's files left behind.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelvorin {

class InterruptGuard {
 public:
  // `cleanup` removes the job's files; it runs on the guard's thread, only
  // when the job has not stopped within `grace`.
  InterruptGuard(std::function<void()> cleanup, std::chrono::milliseconds grace);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // False when the watcher thread could not be started; error() says why.
  // The signals then keep their default action.
  bool watching() const { return watcher_.joinable(); }
  const std::string& error() const { return error_; }

  const std::atomic<bool>& stop_flag() const { return stop_; }
  int signal_number() const { return signal_number_.load(); }

  // The job has returned: the guard no longer cleans up behind it.
  void job_finished();

 private:
  void watch();

  std::function<void()> cleanup_;
  std::chrono::milliseconds grace_;
  std::atomic<bool> stop_{false};
  std::atomic<int> signal_number_{0};
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  bool shutting_down_ = false;
  std::string error_;
  std::thread watcher_;
};

}  // namespace kelvorin
