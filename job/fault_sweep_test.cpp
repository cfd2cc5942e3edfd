// Fails every file operation of a job that spills and merges, one at a time,
// and checks that nothing is lost or silent: the job fails with a reason that
// names the file, or succeeds with the right output; no work file or
// temporary output is left; the input and the old output are unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "job/job.h"
#include "records/files/console.h"
#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultEnv;
using testing::FaultKind;
using testing::Operation;
using testing::TestDir;

constexpr char kOldOutput[] = "the old output\r\n";

class FaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // About 2.5 MiB of runs at the least budget of 1 MiB: three work files
    // and the merge cascade.
    for (int i = 0; i < 70000; ++i) {
      input_ += "k" + std::to_string((i * 7919) % 1000) + "," + std::to_string(i % 7) + "\n";
    }
    fs::create_directory(dir_ / "work");
    dir_.write("in.csv", input_);
    request_.input_path = (dir_ / "in.csv").string();
    request_.output_path = (dir_ / "out.csv").string();
    request_.items_text = "2";
    request_.keys = initial_key_table();
    request_.work_dir = dir_ / "work";
    request_.memory_budget = 1;
  }

  JobOutcome run(FaultEnv& env) {
    dir_.write("out.csv", kOldOutput);
    // What the run before left (a file it could not remove) is not this run's.
    fs::remove_all(dir_ / "work");
    fs::create_directory(dir_ / "work");
    JobRequest request = request_;
    request.env = &env;
    console_.clear();
    request.console = &console_;
    return run_job(request);
  }

  // The names left in the test's directory, work directory included.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = entry.path().lexically_relative(dir_.path()).string();
      // A failed job keeps its intermediate file for a look, in its folder.
      const bool kept =
          name.starts_with("work/.kelvorin-") &&
          (name.ends_with("/KELVORIN.WK") || fs::exists(entry.path() / "KELVORIN.WK"));
      if (name != "in.csv" && name != "out.csv" && name != "work" && !kept) {
        names.push_back(name);
      }
    }
    return names;
  }

  // Runs the sweep over every operation the fault's filter counts, in both
  // flows of a job.
  void sweep(const Fault& fault) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) sweep_flow(fault, threads);
  }

  // One flow; of the operations only those numbered `shard` modulo `shards`,
  // so that a long sweep can be cut into tests that run side by side.
  void sweep_flow(Fault fault, std::size_t threads, std::int64_t shard = 0,
                  std::int64_t shards = 1) {
    SCOPED_TRACE(threads == 1 ? "one step after the other" : "streamed");
    request_.threads = threads;
    Fault none = fault;
    none.at = -1;
    FaultEnv counting(none);
    const JobOutcome clean = run(counting);
    ASSERT_EQ(clean.status, JobStatus::kDone) << clean.reason;
    if (grouped_) {
      ASSERT_NE(console_.text().find("GROUPED AS READ"), std::string::npos)
          << "the sweep must cover the grouping as read";
    } else {
      ASSERT_GT(clean.workfile_count, 1) << "the sweep must cover the merge cascade";
    }
    const std::string expected = dir_.read("out.csv");
    const std::int64_t operations = counting.counted();
    ASSERT_GT(operations, 0);
    for (std::int64_t n = shard; n < operations; n += shards) {
      fault.at = n;
      FaultEnv env(fault);
      const JobOutcome outcome = run(env);
      ASSERT_TRUE(env.fired());
      const std::string failed = std::string(testing::operation_name(env.fired_operation())) +
                                 " of " + env.fired_path().string();
      SCOPED_TRACE("operation " + std::to_string(n) + ": " + failed);
      EXPECT_EQ(dir_.read("in.csv"), input_);
      // The temporary output is named as the output the user knows.
      std::string file = env.fired_path().filename().string();
      if (file.starts_with(".out.csv.kelvorin-")) file = (dir_ / "out.csv").string();
      const std::vector<std::string> left = leftovers();
      if (outcome.status == JobStatus::kDone) {
        // Only a failed removal may leave the job's result standing, and
        // then the user is told which file stayed.
        EXPECT_EQ(dir_.read("out.csv"), expected);
        // ... or a folder that could not be synced after the output was
        // renamed into it.
        const Operation failed_operation = env.fired_operation();
        if (failed_operation == Operation::kRemove || failed_operation == Operation::kRemoveDir ||
            failed_operation == Operation::kSync) {
          ASSERT_EQ(outcome.warnings.size(), 1u);
          EXPECT_EQ(outcome.warnings[0].find(failed_operation == Operation::kSync
                                                 ? "cannot sync the folder of "
                                                 : "cannot remove "),
                    0u);
          EXPECT_NE(outcome.warnings[0].find(file), std::string::npos) << outcome.warnings[0];
          // The file, and the job's folder that still holds it.
          EXPECT_LE(left.size(), 2u);
        } else {
          EXPECT_TRUE(outcome.warnings.empty());
          EXPECT_TRUE(left.empty()) << left.front();
        }
        continue;
      }
      EXPECT_EQ(outcome.status, JobStatus::kFailed);
      EXPECT_NE(outcome.reason.find(file), std::string::npos) << outcome.reason;
      EXPECT_EQ(dir_.read("out.csv"), kOldOutput);
      if (outcome.warnings.empty()) {
        EXPECT_TRUE(left.empty()) << left.front();
      }
    }
  }

  TestDir dir_;
  std::string input_;
  JobRequest request_;
  bool grouped_ = false;  // the job groups its records as it reads them
  StringConsole console_;
};

// The longest sweep, in shards: {threads, shard of kNoSpaceShards}; eight
// threads take the paths of many workers (chunks, pieces, merge ranges).
constexpr std::int64_t kNoSpaceShards = 4;

class NoSpaceSweepTest
    : public FaultSweepTest,
      public ::testing::WithParamInterface<std::tuple<std::size_t, std::int64_t>> {};

TEST_P(NoSpaceSweepTest, EveryOperationFailingWithNoSpace) {
  Fault fault;
  fault.error = ENOSPC;
  sweep_flow(fault, std::get<0>(GetParam()), std::get<1>(GetParam()), kNoSpaceShards);
}

INSTANTIATE_TEST_SUITE_P(Shards, NoSpaceSweepTest,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{2},
                                                              std::size_t{8}),
                                            ::testing::Range(std::int64_t{0}, kNoSpaceShards)));

// With the default budget the same job's thousand keys are grouped as the
// input is read, from two threads on: its reading again after a failed
// rewind, its output and its close are swept too.
TEST_F(FaultSweepTest, EveryOperationOfAGroupedJobFailing) {
  grouped_ = true;
  request_.memory_budget = 0;
  Fault fault;
  fault.error = ENOSPC;
  for (const std::size_t threads : {std::size_t{2}, std::size_t{8}}) sweep_flow(fault, threads);
}

TEST_F(FaultSweepTest, EveryWriteCutShort) {
  Fault fault = testing::fault_on(Operation::kAppend, EIO, -1);
  fault.how = FaultKind::kShortWrite;
  sweep(fault);
}

TEST_F(FaultSweepTest, EveryCloseOfAWrittenFileFailing) {
  sweep(testing::fault_on(Operation::kClose, EIO, -1));
}

}  // namespace
}  // namespace kelvorin
