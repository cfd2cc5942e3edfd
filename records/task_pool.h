// The job's threads, made once: a pool of workers that take tasks from one
// queue, and groups of tasks that their poster waits for together. A thread
// that waits for a group runs the group's queued tasks meanwhile, so a task
// may wait for tasks it posted however small the pool is, and a waiting
// thread never takes up another group's work. With no workers every task
// runs where it is posted, at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "records/files/env.h"

namespace kelvorin {

// The processors this process may run on (its affinity mask, which taskset
// and container limits set), at least 1.
std::size_t available_processors();

class TaskPool {
 public:
  // Starts `workers` threads through env.start_thread; one that cannot be had
  // is left out, so workers() may be fewer (0: every task runs inline).
  TaskPool(Env& env, std::size_t workers);
  // Waits for every queued and running task, then ends the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  std::size_t workers() const { return threads_.size(); }

  // Queues a task for the next free worker, before every queued one when
  // `first`; with no workers it runs here, now. `group` names the task for
  // run_one(). A task must not throw.
  void post(std::function<void()> task, bool first = false, const void* group = nullptr);
  // Hands the task to a worker that runs no task now, before any queued
  // task; false (the task not taken) when every worker is busy. For a task that
  // may wait on the poster itself (a reader of a stream the poster writes),
  // which must never be run by a waiting thread.
  bool start_now(std::function<void()> task);
  // Runs on this thread the first queued task posted for `group`; false
  // when none is queued.
  bool run_one(const void* group);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  struct Queued {
    std::function<void()> task;
    const void* group;
  };
  std::deque<Queued> queue_;
  std::function<void()> reserved_;  // start_now's task, for the worker woken for it
  std::size_t busy_ = 0;            // workers running a task
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// Tasks waited for together. Not itself shared between threads: one thread
// runs tasks into it and waits.
class TaskGroup {
 public:
  // nullptr: every task runs inline.
  explicit TaskGroup(TaskPool* pool) : pool_(pool) {}
  // Waits for the group's tasks.
  ~TaskGroup() { wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs the task on the pool (inline without one, or with no workers),
  // before the tasks queued so far when `first`.
  void run(std::function<void()> task, bool first = false);
  // Hands the task to a worker that is idle now (TaskPool::start_now); false,
  // the task not taken, when none is.
  bool start_now(std::function<void()> task);
  // Returns once every task run() so far has ended; runs the group's queued
  // tasks meanwhile.
  void wait();
  // Whether a task of the group is queued or running.
  bool busy();

 private:
  TaskPool* pool_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t pending_ = 0;
};

}  // namespace kelvorin
