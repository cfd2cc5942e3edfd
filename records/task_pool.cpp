#include "records/task_pool.h"

#include <sched.h>

#include <algorithm>

#include <system_error>
#include <utility>

namespace kelvorin {

std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

TaskPool::TaskPool(Env& env, std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.push_back(env.start_thread([this] { work(); }));
    } catch (const std::system_error&) {
      // A process at its limit of threads: the workers at hand do the work.
      break;
    }
  }
}

TaskPool::~TaskPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TaskPool::post(std::function<void()> task, bool first, const void* group) {
  if (threads_.empty()) {
    task();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (first) {
      queue_.push_front({std::move(task), group});
    } else {
      queue_.push_back({std::move(task), group});
    }
  }
  wake_.notify_one();
}

bool TaskPool::start_now(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A worker not running a task takes the reserved one before any queued,
    // also one still on its way to its first wait.
    if (busy_ >= threads_.size() || reserved_) return false;
    reserved_ = std::move(task);
  }
  // Every waiting worker wakes; the first takes the reserved task.
  wake_.notify_all();
  return true;
}

bool TaskPool::run_one(const void* group) {
  std::function<void()> task;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(queue_.begin(), queue_.end(), [group](const Queued& queued) {
      return queued.group == group;
    });
    if (found == queue_.end()) return false;
    task = std::move(found->task);
    queue_.erase(found);
  }
  task();
  return true;
}

void TaskPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || reserved_ || !queue_.empty(); });
    std::function<void()> task;
    if (reserved_) {
      task = std::exchange(reserved_, nullptr);
    } else if (!queue_.empty()) {
      task = std::move(queue_.front().task);
      queue_.pop_front();
    } else {
      return;  // ending, and nothing is left to do
    }
    ++busy_;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    --busy_;
  }
}

void TaskGroup::run(std::function<void()> task, bool first) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++pending_;
  }
  auto counted = [this, task = std::move(task)] {
    task();
    // Nothing of the group is touched after the unlock: its waiter may then
    // end it at once.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0) done_.notify_all();
  };
  if (pool_ == nullptr) {
    counted();
  } else {
    pool_->post(std::move(counted), first, this);
  }
}

bool TaskGroup::start_now(std::function<void()> task) {
  if (pool_ == nullptr) return false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++pending_;
  }
  const bool started = pool_->start_now([this, task = std::move(task)] {
    task();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0) done_.notify_all();
  });
  if (!started) {
    const std::lock_guard<std::mutex> lock(mutex_);
    --pending_;
  }
  return started;
}

void TaskGroup::wait() {
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (pending_ == 0) return;
    }
    // The group's tasks still queued run here; those a worker took end there.
    if (pool_ != nullptr && pool_->run_one(this)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    return;
  }
}

bool TaskGroup::busy() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return pending_ > 0;
}

}  // namespace kelvorin
