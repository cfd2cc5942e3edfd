// The standard streams: "-" as input and output, every other name of the
// standard output, and standard output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace kelvorin::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, PipesInAndOut) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // on standard input
    std::string out;    // standard output
    std::string err;
  } cases[] = {
      {"both",
       {"-i", "2", "-", "-"},
       "b,1\r\na,2\nb,3",
       "a,2.000000\r\nb,4.000000\r\n",
       "inrec=3 outrec=2\n"},
      {"with a header",
       {"--header", "-i", "2", "-", "-"},
       "key,n\nb,1\n",
       "key,n\r\nb,1.000000\r\n",
       "inrec=1 outrec=1\n"},
      {"to a file", {"-i", "2", "-", "out.csv"}, "b,1\n", "inrec=1 outrec=1\n", ""},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args, ChildSetup::fed(c.input));
    EXPECT_EQ(r.exit_code, 0) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  EXPECT_EQ(dir_.read("out.csv"), "b,1.000000\r\n");
  EXPECT_EQ(files(), (Names{"out.csv"})) << "no file named -";
}

// Far more than a pipe holds, and spilled: the input is read as it comes.
TEST_F(CliTest, ALargePipeThroughWorkFiles) {
  std::string input;
  for (int i = 0; i < 200000; ++i) input += std::to_string((i * 7919) % 1000) + ",1\n";
  std::string expected;
  for (int key = 0; key < 1000; ++key) expected += std::to_string(key) + ",200.000000\r\n";
  const RunResult r = run({"-k", "1:n", "-i", "2", "-S", "1M", "-", "-"}, ChildSetup::fed(input));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "inrec=200000 outrec=1000\n");
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(files(), Names{});
}

// The summary once overwrote the first bytes of the data there.
TEST_F(CliTest, EveryNameOfStandardOutputGetsTheDataAndNotTheSummary) {
  dir_.write("in.csv", "b,1\na,2\n");
  for (const char* output : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
    const RunResult r = run({"-i", "2", "in.csv", output});
    EXPECT_EQ(r.exit_code, 0) << output << r.err;
    EXPECT_EQ(r.out, "a,2.000000\r\nb,1.000000\r\n") << output;
    EXPECT_EQ(r.err, "inrec=2 outrec=2\n") << output;
    EXPECT_EQ(files(), (Names{"in.csv"})) << output;
  }
}

// `same.csv - 1<>same.csv` once wrote the totals over the input in place.
TEST_F(CliTest, StandardOutputThatIsTheInputIsRefusedByAnyName) {
  const std::string input = "b,1\na,2\nc,3\nd,4\n";
  const auto output_is_input = [] {
    const int fd = open("same.csv", O_RDWR);
    if (fd < 0 || dup2(fd, 1) != 1) _exit(123);
    close(fd);
  };
  for (const char* output : {"-", "/dev/stdout", "same.csv"}) {
    dir_.write("same.csv", input);
    const RunResult r =
        finish(start({"-i", "2", "same.csv", output}, ChildSetup::prepared(output_is_input)));
    EXPECT_EQ(r.exit_code, 2) << output << r.err;
    EXPECT_EQ(r.err,
              "\xE5\x85\xA5\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99"
              "\xE3\x81\xA8\xE5\x87\xBA\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2"
              "\xEF\xBE\x99\xE3\x81\x8C\xE5\x90\x8C\xE3\x81\x98\xE3\x81\xA7\xE3\x81\x99\n")
        << output;
    EXPECT_EQ(dir_.read("same.csv"), input) << output;
    EXPECT_EQ(files(), (Names{"same.csv"})) << output;
  }
}

// Standard output that cannot be written is a failure with its reason,
// and the output file is complete all the same.
TEST_F(CliTest, AFailedWriteToStandardOutputSaysWhy) {
  dir_.write("in.csv", "b,1\na,2\n");
  const auto full = [] {
    const int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
  };
  const auto closed = [] { close(1); };
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> before_exec;
    std::string err;
  } cases[] = {
      {"summary on a full device",
       {"-i", "2", "in.csv", "out.csv"},
       full,
       "kelvorin-cli: cannot write to standard output: No space left on device\n"},
      {"summary on a closed stream",
       {"-i", "2", "in.csv", "out.csv"},
       closed,
       "kelvorin-cli: cannot write to standard output: Bad file descriptor\n"},
      {"help on a full device",
       {"--help"},
       full,
       "kelvorin-cli: cannot write to standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "out.csv");
    const RunResult r = run(c.args, ChildSetup::prepared(c.before_exec));
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    if (c.args.size() > 1) {
      EXPECT_EQ(dir_.read("out.csv"), "a,2.000000\r\nb,1.000000\r\n") << c.what;
      EXPECT_EQ(files(), (Names{"in.csv", "out.csv"})) << c.what;
    }
  }
}

// Like any filter whose reader has gone (`| head`): it ends quietly by
// SIGPIPE, and its work files are gone.
TEST_F(CliTest, AReaderThatStopsReadingEndsTheRunQuietly) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += std::to_string(i) + ",1\n";
  dir_.write("in.csv", input);
  const auto reader_gone = [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(123);
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
  };
  for (const char* output : {"-", "out.csv"}) {
    fs::remove(dir_ / "out.csv");
    const RunResult r =
        run({"-i", "2", "-S", "1M", "in.csv", output}, ChildSetup::prepared(reader_gone));
    EXPECT_EQ(r.exit_code, 128 + SIGPIPE) << output << r.err;
    EXPECT_EQ(r.err, "") << output;
  }
  EXPECT_EQ(files(), (Names{"in.csv", "out.csv"}));
}

// A user at the process limit cannot start the interrupt watcher's thread;
// root is not held to the limit, so the child becomes "nobody" first.
TEST_F(CliTest, NoThreadForTheInterruptWatcherIsAFailureWithAReason) {
  dir_.write("in.csv", "a,1\n");
  const auto at_process_limit = [] {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(100);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(101);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // its checker needs a thread too
  };
  const RunResult r = run({"-i", "2", "in.csv", "out.csv"}, ChildSetup::prepared(at_process_limit));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "kelvorin-cli: cannot watch for interrupts: Resource temporarily unavailable\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(files(), (Names{"in.csv"}));
}

}  // namespace
}  // namespace kelvorin::testing
