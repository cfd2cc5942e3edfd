#include "job/interrupt_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kelvorin {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for the watcher to see the signal.
bool stop_seen(const InterruptGuard& guard) {
  for (int i = 0; i < 500 && !guard.stop_flag().load(); ++i) std::this_thread::sleep_for(10ms);
  return guard.stop_flag().load();
}

TEST(InterruptGuard, WithoutASignalTheWatcherEndsWithTheGuard) {
  std::atomic<int> cleanups{0};
  {
    InterruptGuard guard([&cleanups] { ++cleanups; }, 50ms);
    ASSERT_TRUE(guard.watching()) << guard.error();
    guard.job_finished();
  }
  EXPECT_EQ(cleanups.load(), 0);
}

TEST(InterruptGuard, ASignalStopsTheJobAndAJobThatEndsInTimeKeepsTheProcess) {
  std::atomic<int> cleanups{0};
  InterruptGuard guard([&cleanups] { ++cleanups; }, 5s);
  ASSERT_TRUE(guard.watching()) << guard.error();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_TRUE(stop_seen(guard));
  EXPECT_EQ(guard.signal_number(), SIGTERM);
  guard.job_finished();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cleanups.load(), 0);
}

// A job that does not notice the stop: the watcher cleans up and ends the
// process with 128 + the signal, from its own thread.
TEST(InterruptGuardDeathTest, AJobThatDoesNotStopIsCleanedUpAfterTheGrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InterruptGuard guard([] { std::fputs("cleaned up\n", stderr); }, 50ms);
        if (!guard.watching()) std::_Exit(3);
        kill(getpid(), SIGINT);
        for (;;) std::this_thread::sleep_for(1s);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "cleaned up");
}

}  // namespace
}  // namespace kelvorin
