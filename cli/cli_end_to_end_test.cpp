// Runs the real kelvorin-cli on small fixtures and checks its exit codes,
// its output and the files it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_dir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  // Starts kelvorin-cli in the test's directory; returns its process id.
  pid_t start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = KELVORIN_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (dir_ / ".stdout").string();
    const std::string err = (dir_ / ".stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0) _exit(121);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execv(argv[0], argv.data());
      _exit(122);
    }
    return pid;
  }

  RunResult finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = dir_.read(".stdout");
    run.err = dir_.read(".stderr");
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return run;
  }

  RunResult run(const std::vector<std::string>& args) { return finish(start(args)); }

  // The names in the test's directory, sorted.
  std::vector<std::string> files() const { return dir_.names(); }

  kelvorin::testing::TestDir dir_;
};

using Names = std::vector<std::string>;

TEST_F(CliTest, SortsAndTotalsByTwoKeys) {
  dir_.write("in.csv",
             "b, 2, 10\r\n"
             "a,10,1.5\r\n"
             "a,9,2\n"
             "b,2,5\r\n"
             "a,10,0.25");
  const RunResult r = run({"-k", "1", "-k", "2:n:d", "-i", "3", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "inrec=5 outrec=3\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.read("out.csv"),
            "a,10,1.750000\r\n"
            "a,9,2.000000\r\n"
            "b,2,15.000000\r\n");
  EXPECT_EQ(files(), (Names{"in.csv", "out.csv"}));
}

TEST_F(CliTest, SpillsToWorkFilesAndRemovesThem) {
  std::string input;
  // -S 4k is raised to the least budget, 1 MiB, which this input exceeds.
  for (int i = 0; i < 60000; ++i) input += std::to_string((i * 7919) % 100) + ",1\n";
  dir_.write("in.csv", input);
  fs::create_directory(dir_ / "work");
  const RunResult r =
      run({"-k", "1:n", "-i", "2", "-S", "4k", "-T", "work", "-v", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "inrec=60000 outrec=100\n");
  EXPECT_NE(r.err.find("SORTWORK.0 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nRECORDS=60000\n\r"), std::string::npos) << r.err;
  std::string expected;
  for (int key = 0; key < 100; ++key) expected += std::to_string(key) + ",600.000000\r\n";
  EXPECT_EQ(dir_.read("out.csv"), expected);
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(CliTest, FailuresNameTheReasonThenTheWindowsText) {
  dir_.write("short.csv", "a,1\nb\n");
  dir_.write("huge.csv", "a,1e308\na,1e308\n");
  const struct {
    std::vector<std::string> args;
    std::string last_line;
  } cases[] = {
      {{"-i", "2", "missing.csv", "out.csv"}, "input file open error\n"},
      {{"-i", "2", "short.csv", "/dev/full"}, "Error occured in COMPACTION process\n"},
      {{"-k", "1", "-k", "2", "-i", "2", "short.csv", "out.csv"},
       "ERROR RECORD 2 TOO SHORT\nError occured in sort process\n"},
      {{"-i", "2", "huge.csv", "out.csv"}, "Floating point overflow\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.last_line;
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), c.last_line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line) << r.err;
    EXPECT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "a reason line comes first";
  }
}

TEST_F(CliTest, RefusalsBeforeTheSort) {
  dir_.write("in.csv", "a,1\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-i", "2", "in.csv", "in.csv"},
       "\xE5\x85\xA5\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\xA8"
       "\xE5\x87\xBA\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\x8C"
       "\xE5\x90\x8C\xE3\x81\x98\xE3\x81\xA7\xE3\x81\x99\n"},
      {{"-i", "2", "in.csv", "./in.csv"},
       "\xE5\x85\xA5\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\xA8"
       "\xE5\x87\xBA\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\x8C"
       "\xE5\x90\x8C\xE3\x81\x98\xE3\x81\xA7\xE3\x81\x99\n"},
      {{"-i", "", "in.csv", "out.csv"}, "ERROR 0 ITEMS\n"},
      {{"-i", "2 0", "in.csv", "out.csv"}, "ERROR ITEM POSITION 0\n"},
      {{"-k", "101", "-i", "2", "in.csv", "out.csv"}, "ERROR KEY POSITION 101\n"},
      {{"-k", "1", "-k", "1", "-i", "2", "in.csv", "out.csv"}, "Key has already been asigned!\n"},
      {{"-i", "2", "in.csv", "KELVORIN.WK"}, "input or output is a work file\n"},
      {{"in.csv", "out.csv"}, "kelvorin-cli: -i ITEMS is required (see --help)\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files(), (Names{"in.csv"})) << c.err;
  }
}

TEST_F(CliTest, AWorkDirectoryThatCannotBeUsedIsRefusedOrFailsCleanly) {
  dir_.write("in.csv", "a,1\n");
  dir_.write("plainfile", "");
  const RunResult r = run({"-i", "2", "-T", "plainfile", "in.csv", "out.csv"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(files(), (Names{"in.csv", "plainfile"}));
}

TEST_F(CliTest, HelpAndVersion) {
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: kelvorin-cli ", 0), 0u) << help.out;
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "kelvorin-cli " KELVORIN_VERSION "\n");
}

TEST_F(CliTest, InterruptedWhileReadingRemovesTheWorkFiles) {
  // A pipe as input keeps the job reading for as long as the test wants.
  const fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = start({"-i", "2", "-S", "1k", "in.fifo", "out.csv"});
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::string lines;
  // More than 1 MiB of records, the least budget, so a run is spilled.
  for (int i = 0; i < 60000; ++i) lines += "k" + std::to_string(i) + ",1\n";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  for (int wait = 0; wait < 500 && !fs::exists(dir_ / "SORTWORK.0"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(dir_ / "SORTWORK.0"));
  kill(pid, SIGTERM);
  const RunResult r = finish(pid);
  close(writer);
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  // The output is only created by the compaction, which never started.
  EXPECT_EQ(files(), (Names{"in.fifo"}));
}

}  // namespace
