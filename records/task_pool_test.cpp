#include "records/task_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "records/files/env_wrapper.h"

namespace kelvorin {
namespace {

// Grants the first `allowed` threads and refuses the rest, as a process at
// its limit of threads does.
class FewThreadsEnv final : public EnvWrapper {
 public:
  explicit FewThreadsEnv(int allowed) : EnvWrapper(Env::real()), allowed_(allowed) {}
  std::thread start_thread(std::function<void()> body) override {
    if (asked_++ >= allowed_) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return EnvWrapper::start_thread(std::move(body));
  }
  int asked() const { return asked_; }

 private:
  const int allowed_;
  int asked_ = 0;
};

TEST(TaskPoolTest, ThreadsThatCannotBeHadAreLeftOut) {
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    FewThreadsEnv env(allowed);
    TaskPool pool(env, 3);
    EXPECT_EQ(pool.workers(), static_cast<std::size_t>(allowed));
    EXPECT_EQ(env.asked(), allowed == 3 ? 3 : allowed + 1);  // no second try after a refusal
    std::atomic<int> ran{0};
    {
      TaskGroup group(&pool);
      for (int i = 0; i < 100; ++i) group.run([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 100);
  }
}

TEST(TaskPoolTest, WithoutWorkersEveryTaskRunsWhereItIsPosted) {
  TaskPool pool(Env::real(), 0);
  const std::thread::id here = std::this_thread::get_id();
  std::vector<int> order;
  TaskGroup group(&pool);
  for (int i = 0; i < 3; ++i) {
    group.run([&, i] {
      EXPECT_EQ(std::this_thread::get_id(), here);
      order.push_back(i);
    });
    EXPECT_EQ(order.size(), static_cast<std::size_t>(i + 1));  // ran before run() returned
  }
  EXPECT_FALSE(group.busy());
  EXPECT_FALSE(group.start_now([] {}));
  TaskGroup inline_group(nullptr);
  bool ran = false;
  inline_group.run([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// A task that waits for tasks it posted must not hang a pool of one worker:
// the waiting thread runs them itself.
TEST(TaskPoolTest, AWaitingTaskRunsTheTasksItWaitsFor) {
  TaskPool pool(Env::real(), 1);
  std::atomic<int> leaves{0};
  TaskGroup outer(&pool);
  for (int i = 0; i < 4; ++i) {
    outer.run([&] {
      TaskGroup inner(&pool);
      for (int j = 0; j < 8; ++j) inner.run([&] { leaves.fetch_add(1); });
      inner.wait();
    });
  }
  outer.wait();
  EXPECT_EQ(leaves.load(), 32);
}

// start_now gives a worker that is idle now, never a queued place: the task
// may wait for the poster, as the compaction waits for the sort's stream.
TEST(TaskPoolTest, StartNowTakesAnIdleWorkerOrNone) {
  TaskPool pool(Env::real(), 1);
  // The one worker is idle once it has run a task and gone back to waiting.
  {
    TaskGroup warm(&pool);
    warm.run([] {});
  }
  std::mutex gate;
  gate.lock();
  std::atomic<bool> waited{false};
  TaskGroup stream(&pool);
  bool started = false;
  for (int attempt = 0; attempt < 1000 && !started; ++attempt) {
    started = stream.start_now([&] {
      const std::lock_guard<std::mutex> lock(gate);  // waits for the poster
      waited = true;
    });
    if (!started) std::this_thread::yield();
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(stream.busy());
  // The only worker is taken: a second stream is refused, and queued tasks
  // run on the thread that waits for them.
  EXPECT_FALSE(TaskGroup(&pool).start_now([] {}));
  int ran = 0;
  {
    TaskGroup work(&pool);
    work.run([&] { ++ran; });
  }
  EXPECT_EQ(ran, 1);
  gate.unlock();
  stream.wait();
  EXPECT_TRUE(waited.load());
}

TEST(TaskPoolTest, TheProcessorsAreThoseOfTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(available_processors(), static_cast<std::size_t>(CPU_COUNT(&set)));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE}; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  // On a thread of its own, so that the test's process keeps its processors.
  std::size_t seen = 0;
  std::thread([&] {
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    seen = available_processors();
  }).join();
  EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace kelvorin
