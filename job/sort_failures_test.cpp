// Each failure of the sort reaches the user with its own text and a reason
// naming the file, and leaves no work file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "job/job.h"
#include "job/messages.h"
#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultEnv;
using testing::Operation;
using testing::TestDir;

TEST(SortFailures, EachFailureHasItsTextAndNamesTheFile) {
  TestDir dir;
  fs::create_directory(dir / "work");
  // Three runs at the least budget: work files and merges.
  std::string spilling;
  for (int i = 0; i < 70000; ++i) spilling += "k" + std::to_string(i % 1000) + ",1\n";
  // The job's own folder in the work directory.
  const std::string work =
      (dir / "work" / (".kelvorin-" + std::to_string(::getpid()) + "-0")).string();
  const struct {
    const char* what;
    std::string input;
    Operation operation;
    std::string path_part;
    std::string text;
    std::string reason;
    std::size_t threads = 0;
  } cases[] = {
      // Only one step after the other is the sorted file a file.
      {"sorted file not created", "b,1\na,2\n", Operation::kCreate, "KELVORIN.WK",
       std::string(messages::kOutputOpenError),
       "cannot create " + work + "/KELVORIN.WK: No space left on device", 1},
      {"last run's work file not created", spilling, Operation::kCreate, "SORTWORK.2",
       std::string(messages::kSortworkOpenError),
       "cannot create " + work + "/SORTWORK.2: No space left on device"},
      {"merge cannot read a work file", spilling, Operation::kRead, "SORTWORK.0",
       std::string(messages::kMergeError),
       "cannot read " + work + "/SORTWORK.0: No space left on device"},
      {"input cannot be read", "a,1\n", Operation::kRead, "in.csv",
       std::string(messages::kSortError),
       "cannot read " + (dir / "in.csv").string() + ": No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("in.csv", c.input);
    Fault fault = testing::fault_on(c.operation, ENOSPC);
    fault.path_part = c.path_part;
    FaultEnv env(fault);
    JobRequest request;
    request.input_path = (dir / "in.csv").string();
    request.output_path = (dir / "out.csv").string();
    request.items_text = "2";
    request.keys = initial_key_table();
    request.work_dir = dir / "work";
    request.memory_budget = 1;
    request.threads = c.threads;
    request.env = &env;
    const JobOutcome outcome = run_job(request);
    EXPECT_TRUE(env.fired());
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    EXPECT_EQ(outcome.final_text(), c.text);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_FALSE(fs::exists(dir / "out.csv"));
    fs::remove_all(work);
    EXPECT_TRUE(fs::is_empty(dir / "work"));
  }
}

}  // namespace
}  // namespace kelvorin
