// A job in a hostile or worn place: links planted in a shared work directory,
// what a killed job left, a small file limit, lines without end, names at
// the file system's limit, files changed behind the job's back. Each case
// runs on one thread and on two: the two flows of a job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "job/job.h"
#include "records/files/env_wrapper.h"
#include "testing/job_flows.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

class JobSafetyTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    work_ = dir_ / "work";
    fs::create_directory(work_);
    request_.input_path = (dir_ / "in.csv").string();
    request_.output_path = (dir_ / "out.csv").string();
    request_.items_text = "2";
    request_.keys = initial_key_table();
    request_.work_dir = work_;
    request_.threads = GetParam();
  }

  // Records k0 to k<groups - 1>, each `per_group` times with 1 to total.
  static std::string records(int count, int groups) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "k" + std::to_string((i * 7) % groups) + ",1\n";
    return text;
  }
  static std::string totals(int count, int groups) {
    std::vector<std::string> keys;
    for (int g = 0; g < groups; ++g) keys.push_back("k" + std::to_string(g));
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const std::string& key : keys) {
      const int n = count / groups + (std::stoi(key.substr(1)) < count % groups ? 1 : 0);
      text += key + "," + std::to_string(n) + ".000000\r\n";
    }
    return text;
  }

  std::vector<std::string> work_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TestDir dir_;
  fs::path work_;
  JobRequest request_;
};

INSTANTIATE_TEST_SUITE_P(Threads, JobSafetyTest, testing::kJobFlows, testing::flow_name);

TEST_P(JobSafetyTest, PlantedLinksAndTheUsersOwnFilesAreNeverTouched) {
  dir_.write("victim", "precious\n");
  fs::permissions(dir_ / "victim", fs::perms::owner_read | fs::perms::owner_write);
  for (const char* name : {"SORTWORK.0", "SORTWORK.1", "SORTWORK.MRG"}) {
    fs::create_symlink(dir_ / "victim", work_ / name);
  }
  TestDir::write_path(work_ / "KELVORIN.WK", "the user's own\n");
  TestDir::write_path(work_ / "SORTWORK.2", "the user's own\n");
  dir_.write("in.csv", records(3000, 10));
  request_.max_run_records = 500;  // six work files and a merge
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(outcome.workfile_count, 5);
  EXPECT_EQ(dir_.read("out.csv"), totals(3000, 10));
  EXPECT_EQ(dir_.read("victim"), "precious\n");
  EXPECT_EQ(TestDir::read_path(work_ / "KELVORIN.WK"), "the user's own\n");
  EXPECT_EQ(TestDir::read_path(work_ / "SORTWORK.2"), "the user's own\n");
  EXPECT_EQ(work_names(), (std::vector<std::string>{"KELVORIN.WK", "SORTWORK.0", "SORTWORK.1",
                                                    "SORTWORK.2", "SORTWORK.MRG"}));
  EXPECT_TRUE(outcome.warnings.empty());
}

// A lock on the file, as a living job holds on its work folder and its
// temporary output, or as `flock` takes on any file or folder.
class Held {
 public:
  explicit Held(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~Held() { ::close(fd_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  int fd_;
};

TEST_P(JobSafetyTest, WhatAKilledJobLeftIsRemovedAndWhatALivingJobHoldsStays) {
  // A killed job's folder with two work files; the folder of a job that
  // lives, whatever its pid says.
  const fs::path dead = work_ / ".kelvorin-2147483646-0";
  fs::create_directory(dead);
  TestDir::write_path(dead / "SORTWORK.0", std::string(600000, 'x'));
  TestDir::write_path(dead / "SORTWORK.1", std::string(700000, 'x'));
  const fs::path living = work_ / ".kelvorin-2147483646-1";
  fs::create_directory(living);
  TestDir::write_path(living / "SORTWORK.0", "live");
  // Temporary outputs of killed jobs beside this output, beside another
  // output name and in the work directory; one that a living job holds.
  dir_.write(".out.csv.kelvorin-2147483646-0", "half an output");
  dir_.write(".other.csv.kelvorin-2147483646-0", "another output's");
  dir_.write(".other.csv.kelvorin-2147483646-1", "a living job's");
  TestDir::write_path(work_ / ".o.csv.kelvorin-2147483646-0", "in the work directory");
  // Not of the pattern: the user's own.
  dir_.write(".out.csv.kelvorin-2147483646", "the user's");
  dir_.write("out.csv.kelvorin-2147483646-0", "the user's");
  fs::create_directory(dir_ / ".dir.csv.kelvorin-2147483646-0");
  dir_.write("in.csv", records(100, 3));
  const Held folder(living);
  const Held temporary(dir_ / ".other.csv.kelvorin-2147483646-1");
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(dir_.read("out.csv"), totals(100, 3));
  EXPECT_EQ(outcome.warnings,
            (std::vector<std::string>{
                "removed 2 files (1 MB) that an earlier job left in " + work_.string(),
                "removed 1 file (21 bytes) that an earlier job left in " + work_.string(),
                "removed 2 files (30 bytes) that an earlier job left in " + dir_.path().string()}));
  EXPECT_EQ(work_names(), std::vector<std::string>{".kelvorin-2147483646-1"});
  EXPECT_EQ(TestDir::read_path(living / "SORTWORK.0"), "live");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{
                              ".dir.csv.kelvorin-2147483646-0", ".other.csv.kelvorin-2147483646-1",
                              ".out.csv.kelvorin-2147483646", "in.csv", "out.csv",
                              "out.csv.kelvorin-2147483646-0", "work"}));
}

// Two jobs in one work directory at once, one started while the other
// merges, and a lock on the work directory itself (`flock /tmp sleep 1000`):
// neither waits for or refuses the other, and neither takes the other's
// work folder or temporary output for a leftover.
TEST_P(JobSafetyTest, AnyNumberOfJobsShareAWorkDirectory) {
  dir_.write("in.csv", records(3000, 10));
  dir_.write("other.csv", "b,2\na,1\n");
  request_.max_run_records = 500;
  JobRequest second = request_;
  second.input_path = (dir_ / "other.csv").string();
  second.output_path = (dir_ / "other-out.csv").string();
  const Held work_dir(work_);
  std::vector<std::string> while_merging;
  JobOutcome inner;
  request_.progress = [&](JobPhase phase, std::int64_t, std::int64_t) {
    if (phase != JobPhase::kMerging || !while_merging.empty()) return;
    inner = run_job(second);
    while_merging = dir_.names();
    for (const std::string& name : work_names()) while_merging.push_back("work/" + name);
  };
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  ASSERT_EQ(inner.status, JobStatus::kDone) << inner.reason;
  EXPECT_TRUE(inner.warnings.empty()) << inner.warnings.front();
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(while_merging,
            (std::vector<std::string>{".out.csv.kelvorin-" + pid + "-0", "in.csv", "other-out.csv",
                                      "other.csv", "work", "work/.kelvorin-" + pid + "-0"}));
  EXPECT_EQ(dir_.read("other-out.csv"), "a,1.000000\r\nb,2.000000\r\n");
  EXPECT_EQ(dir_.read("out.csv"), totals(3000, 10));
  EXPECT_TRUE(outcome.warnings.empty()) << outcome.warnings.front();
  EXPECT_TRUE(work_names().empty());
}

TEST_P(JobSafetyTest, AFileLimitOfSixteenIsEnough) {
  dir_.write("in.csv", records(30000, 50));
  request_.max_run_records = 1000;  // thirty work files
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(outcome.workfile_count, 29);
  EXPECT_EQ(dir_.read("out.csv"), totals(30000, 50));
  EXPECT_TRUE(work_names().empty());
}

TEST_P(JobSafetyTest, ALineLongerThanTheBudgetEndsTheJobNamingIt) {
  request_.memory_budget = 1 << 20;
  dir_.write("in.csv", "a,1\n" + std::string(3 << 20, 'b') + "\nc,3\n");
  dir_.write("out.csv", "old\r\n");
  JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  EXPECT_EQ(outcome.reason, "cannot read " + request_.input_path +
                                ": line 2 is longer than the memory budget of 1 MiB; raise -S");
  EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
  // One step after the other, the intermediate file stays for a look.
  EXPECT_EQ(work_names().size(), GetParam() == 1 ? 1u : 0u);
  for (const std::string& name : work_names()) fs::remove_all(work_ / name);

  // Lines count from the file's first, the header's too.
  request_.header = true;
  request_.items_text = "2";
  dir_.write("in.csv", "k,v\na,1\n" + std::string(3 << 20, 'b') + "\nc,3\n");
  outcome = run_job(request_);
  EXPECT_EQ(outcome.reason, "cannot read " + request_.input_path +
                                ": line 3 is longer than the memory budget of 1 MiB; raise -S");
  request_.header = false;

  // A device without line ends stops at the budget too.
  request_.input_path = "/dev/zero";
  outcome = run_job(request_);
  EXPECT_EQ(outcome.reason,
            "cannot read /dev/zero: line 1 is longer than the memory budget of 1 MiB; raise -S");
}

TEST_P(JobSafetyTest, AnOutputNameAtTheFileSystemsLimit) {
  dir_.write("in.csv", records(10, 2));
  const std::string name = std::string(251, 'o') + ".csv";
  request_.output_path = (dir_ / name).string();
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(dir_.read(name), totals(10, 2));
}

// Changes what the job writes to one file, as a disk or another program
// might between the writing and the reading back.
class TamperingEnv final : public EnvWrapper {
 public:
  using Change = std::function<std::string(std::string_view)>;
  TamperingEnv(std::string name, Change change)
      : EnvWrapper(Env::real()), name_(std::move(name)), change_(std::move(change)) {}

  IoStatus create(const fs::path& path, CreateMode mode, std::unique_ptr<WritableFile>& file,
                  mode_t permissions) override {
    const IoStatus status = EnvWrapper::create(path, mode, file, permissions);
    if (status.ok() && path.filename() == name_) {
      file = std::make_unique<Tampered>(std::move(file), change_);
    }
    return status;
  }

 private:
  class Tampered final : public WritableFile {
   public:
    Tampered(std::unique_ptr<WritableFile> file, Change change)
        : file_(std::move(file)), change_(std::move(change)) {}
    IoStatus append(std::string_view bytes) override { return file_->append(change_(bytes)); }
    IoStatus close() override { return file_->close(); }
    IoStatus read_back(std::unique_ptr<SequentialFile>& reader) override {
      return file_->read_back(reader);
    }

   private:
    std::unique_ptr<WritableFile> file_;
    Change change_;
  };

  std::string name_;
  Change change_;
};

// The intermediate file changed on its way to the disk, as a failing disk or
// another program might: the job fails naming it, the old output stays and
// nothing of the job is left.
TEST(JobSafety, AnIntermediateFileChangedFailsTheJob) {
  TestDir dir;
  dir.write("in.csv", "a,1\nb,2\nc,3\n");
  using Change = std::function<std::string(std::string_view)>;
  const struct {
    const char* what;
    Change change;
    std::string error;
  } cases[] = {
      {"a digit of an amount",
       [](std::string_view b) {
         return std::string(b.substr(0, 7)) + "7" + std::string(b.substr(8));
       },
       "damaged block at byte 0 (checksum)"},
      {"two lines swapped",
       [](std::string_view b) {
         return std::string(b.substr(5, 5)) + std::string(b.substr(0, 5)) +
                std::string(b.substr(10));
       },
       "damaged block at byte 0 (checksum)"},
      {"its last line lost", [](std::string_view b) { return std::string(b.substr(0, 10)); },
       "the file ends at byte 10, 15 were written"},
      {"a line more", [](std::string_view b) { return std::string(b) + "d,4\r\n"; },
       "the file holds more than the 15 bytes written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("out.csv", "old\r\n");
    TamperingEnv env("KELVORIN.WK", c.change);
    JobRequest request;
    request.input_path = (dir / "in.csv").string();
    request.output_path = (dir / "out.csv").string();
    request.items_text = "2";
    request.keys = initial_key_table();
    request.work_dir = dir.path();
    request.threads = 1;
    request.env = &env;
    const JobOutcome outcome = run_job(request);
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    const fs::path made = dir / (".kelvorin-" + std::to_string(::getpid()) + "-0") / "KELVORIN.WK";
    EXPECT_EQ(outcome.reason, "cannot read " + made.string() + ": " + c.error);
    EXPECT_EQ(dir.read("out.csv"), "old\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.csv", "out.csv"}));
  }
}

// One byte of a work file changed between its writing and the merge: a
// failure naming the file, never a crash or a wrong total.
TEST_P(JobSafetyTest, ADamagedWorkFileFailsTheJobNamingIt) {
  dir_.write("in.csv", records(3000, 10));
  dir_.write("out.csv", "old\r\n");
  request_.max_run_records = 500;
  for (const std::size_t at : {std::size_t{3}, std::size_t{40}, std::size_t{2000}}) {
    SCOPED_TRACE(at);
    TamperingEnv env("SORTWORK.1", [at](std::string_view bytes) {
      std::string changed(bytes);
      if (at < changed.size()) changed[at] = static_cast<char>(changed[at] ^ 0x10);
      return changed;
    });
    request_.env = &env;
    const JobOutcome outcome = run_job(request_);
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    EXPECT_EQ(outcome.reason.find("cannot read "), 0u) << outcome.reason;
    EXPECT_NE(outcome.reason.find("/SORTWORK.1: "), std::string::npos) << outcome.reason;
    EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
    // The sorted records were never whole: nothing is kept of them.
    for (const std::string& name : work_names()) fs::remove_all(work_ / name);
  }
}

// Keeps the bytes of one work file as the merge opens it, or puts kept bytes
// in its place first: another job's file of the same size.
class SwappingEnv final : public EnvWrapper {
 public:
  SwappingEnv(std::string name, std::string* kept, bool put)
      : EnvWrapper(Env::real()), name_(std::move(name)), kept_(kept), put_(put) {}

  IoStatus open_private(const fs::path& path, std::unique_ptr<SequentialFile>& file) override {
    if (path.filename() == name_) {
      if (put_) {
        EXPECT_EQ(TestDir::read_path(path).size(), kept_->size());
        TestDir::write_path(path, *kept_);
      } else {
        *kept_ = TestDir::read_path(path);
      }
    }
    return EnvWrapper::open_private(path, file);
  }

 private:
  std::string name_;
  std::string* kept_;
  bool put_;
};

// Two jobs of the same input size: the second one's SORTWORK.1 replaced by
// the first one's is found, not merged into wrong totals.
TEST_P(JobSafetyTest, AnotherJobsWorkFileFailsTheJobNamingIt) {
  request_.max_run_records = 500;
  std::string first_jobs;
  SwappingEnv keep("SORTWORK.1", &first_jobs, false);
  dir_.write("in.csv", records(3000, 10));
  request_.env = &keep;
  const JobOutcome first = run_job(request_);
  ASSERT_EQ(first.status, JobStatus::kDone) << first.reason;
  ASSERT_FALSE(first_jobs.empty());

  std::string twos = records(3000, 10);  // every item 2
  for (std::size_t at = 0; (at = twos.find(",1\n", at)) != std::string::npos; at += 3) {
    twos[at + 1] = '2';
  }
  dir_.write("in.csv", twos);
  dir_.write("out.csv", "old\r\n");
  SwappingEnv put("SORTWORK.1", &first_jobs, true);
  request_.env = &put;
  const JobOutcome second = run_job(request_);
  EXPECT_EQ(second.status, JobStatus::kFailed);
  const fs::path swapped =
      work_ / (".kelvorin-" + std::to_string(::getpid()) + "-0") / "SORTWORK.1";
  EXPECT_EQ(second.reason,
            "cannot read " + swapped.string() + ": the head at byte 0 names another job");
  EXPECT_EQ(dir_.read("out.csv"), "old\r\n");
  // Every work file goes (one step keeps what it had of KELVORIN.WK for a look).
  for (const auto& entry : fs::recursive_directory_iterator(work_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("SORTWORK")) << entry.path();
  }
}

// A file whose size, as the job saw it at the start, was larger than what it
// then held: it shrank while it was read.
class ShrinkingEnv final : public EnvWrapper {
 public:
  ShrinkingEnv() : EnvWrapper(Env::real()) {}
  IoStatus open_read(const fs::path& path, std::unique_ptr<SequentialFile>& file) override {
    const IoStatus status = EnvWrapper::open_read(path, file);
    if (status.ok()) file = std::make_unique<Shrunk>(std::move(file));
    return status;
  }

 private:
  class Shrunk final : public SequentialFile {
   public:
    explicit Shrunk(std::unique_ptr<SequentialFile> file) : file_(std::move(file)) {}
    IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
      return file_->read(buffer, capacity, count);
    }
    IoStatus close() override { return file_->close(); }
    IoStatus info(FileInfo& info) override {
      const IoStatus status = file_->info(info);
      info.size += 100;
      return status;
    }

   private:
    std::unique_ptr<SequentialFile> file_;
  };
};

TEST_P(JobSafetyTest, AnInputThatShrankIsAWarning) {
  dir_.write("in.csv", "b,2\na,1\n");
  ShrinkingEnv env;
  request_.env = &env;
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(dir_.read("out.csv"), "a,1.000000\r\nb,2.000000\r\n");
  EXPECT_EQ(outcome.warnings,
            std::vector<std::string>{request_.input_path + " shrank while it was read: 8 of 108 "
                                                           "bytes read"});
}

// Refuses the threads it is asked for, as a process at its limit of threads
// does, and notes which files the job made.
class NoThreadsEnv final : public EnvWrapper {
 public:
  // Thread starts refused: the first `allowed` are granted, then `refused` are not.
  NoThreadsEnv(int allowed, int refused)
      : EnvWrapper(Env::real()), allowed_(allowed), refused_(refused) {}

  std::thread start_thread(std::function<void()> body) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int asked = asked_++;
    if (asked >= allowed_ && asked < allowed_ + refused_) {
      ++refusals_;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return EnvWrapper::start_thread(std::move(body));
  }
  IoStatus create(const fs::path& path, CreateMode mode, std::unique_ptr<WritableFile>& file,
                  mode_t permissions = 0) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      made_.push_back(path.filename().string());
    }
    return EnvWrapper::create(path, mode, file, permissions);
  }

  int refusals() const { return refusals_; }
  bool made(std::string_view name) const {
    return std::find(made_.begin(), made_.end(), name) != made_.end();
  }

 private:
  std::mutex mutex_;
  const int allowed_;
  const int refused_;
  int asked_ = 0;
  int refusals_ = 0;
  std::vector<std::string> made_;
};

// Only a job of two threads asks for any.
class JobThreadsTest : public JobSafetyTest {};
INSTANTIATE_TEST_SUITE_P(Threads, JobThreadsTest, ::testing::Values(std::size_t{2}),
                         testing::flow_name);

TEST_P(JobThreadsTest, AThreadThatCannotStartLeavesItsWorkToTheThreadsAtHand) {
  dir_.write("in.csv", records(3000, 10));
  request_.max_run_records = 500;  // six batches, each a chance to start the worker
  struct Case {
    const char* what;
    int allowed;
    int refused;
    bool through_file;  // the sorted records go through KELVORIN.WK
  };
  for (const Case& c :
       {Case{"no thread at all", 0, 1000, true}, Case{"only the compaction's refused", 0, 1, true},
        Case{"every thread but the compaction's refused", 1, 1000, false}}) {
    SCOPED_TRACE(c.what);
    NoThreadsEnv env(c.allowed, c.refused);
    request_.env = &env;
    const JobOutcome outcome = run_job(request_);
    ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
    EXPECT_GE(env.refusals(), 1);
    EXPECT_EQ(env.made("KELVORIN.WK"), c.through_file);
    EXPECT_EQ(outcome.workfile_count, 5);
    EXPECT_EQ(dir_.read("out.csv"), totals(3000, 10));
    EXPECT_TRUE(work_names().empty());
    EXPECT_TRUE(outcome.warnings.empty());
  }
}

}  // namespace
}  // namespace kelvorin
