// Runs the real kelvorin-cli on small fixtures and checks its exit codes,
// its output and the files it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"

namespace kelvorin::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, SortsAndTotalsByTwoKeys) {
  // The lines end in CR LF, in LF and, for the last, in nothing, and all must read alike. Blanks
  // are dropped, so the first record joins b,2,5 and gives 15; 1.5 + 0.25 gives 1.75. Key 2 is
  // numeric and descending, which puts 10 before 9; compared as characters, 9 would come first.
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

// Every spelling of the options, the keys in the order given: field 3
// numeric descending, then 1, then 2 numeric, then 7 descending.
TEST_F(CliTest, KeysInTheOrderGivenInEveryForm) {
  // The output holds the keys in the order of the options, fields 3, 1, 2 and 7, and then the
  // total of field 4. Among the records with 10, a comes before b, and q before p because the last
  // key descends. Among those with 9, field 2 places 2 before 10 because it compares as a number.
  dir_.write("in.csv",
             "a,1,10,5,x,x,p\n"
             "a,1,10,2,x,x,q\n"
             "b,1,10,1,x,x,q\n"
             "a,10,9,1,x,x,q\n"
             "a,2,9,1,x,x,q\n");
  fs::create_directory(dir_ / "w");
  const RunResult r =
      run({"-k", "3:n:d", "--key=1", "-k2:numeric", "--key", "7:c:descending", "--items=4", "-T",
           "w", "--buffer-size", "64M", "-j", "1", "--threads=2", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "inrec=5 outrec=5\n");
  EXPECT_EQ(dir_.read("out.csv"),
            "10,a,1,q,2.000000\r\n"
            "10,a,1,p,5.000000\r\n"
            "10,b,1,q,1.000000\r\n"
            "9,a,2,q,1.000000\r\n"
            "9,a,10,q,1.000000\r\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "w"));
}

// Totals per month from a date: characters 1 to 7 of the date's column.
TEST_F(CliTest, AKeyPartGivesTotalsPerMonth) {
  // Characters 1 to 7 of 2026/08/31 are 2026/08, so the two August records of C1 fall into one
  // group with 5 + 7 = 12. The header is not a record: five lines give inrec=4. The column cut to
  // a part keeps its name, date.
  dir_.write("in.csv",
             "date,customer,amount\n"
             "2026/09/26,C2,100\n"
             "2026/08/31,C1,5\n"
             "2026/09/01,C1,20\n"
             "2026/08/01,C1,7\n");
  const RunResult r =
      run({"--header", "-k", "date.1-7", "-k", "2", "-i", "amount", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "inrec=4 outrec=3\n");
  EXPECT_EQ(dir_.read("out.csv"),
            "date,customer,amount\r\n"
            "2026/08,C1,12.000000\r\n"
            "2026/09,C1,20.000000\r\n"
            "2026/09,C2,100.000000\r\n");
}

TEST_F(CliTest, WithoutKeysTheFirstFieldAscendingAsTheWindowStarts) {
  // Without -k the records sort by field 1 as characters, in byte order, so the capital B comes
  // before the small a.
  dir_.write("-in", "b,1\na,2\nB,3\n");
  // Operands after -- may start with a dash.
  const RunResult r = run({"-i", "2", "--", "-in", "-out"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir_.read("-out"), "B,3.000000\r\na,2.000000\r\nb,1.000000\r\n");
}

TEST_F(CliTest, SpillsToWorkFilesAndRemovesThem) {
  std::string input;
  // 7919 shares no factor with 100, so each 100 records in a row hold every key from 0 to 99 once,
  // in mixed order. Over 100,000 records each key comes 1,000 times, hence the totals below. The
  // text is only 490,000 bytes, yet a spill is expected with 1M: the budget has to cover more than
  // the bytes of the input.
  for (int i = 0; i < 100000; ++i) input += std::to_string((i * 7919) % 100) + ",1\n";
  dir_.write("in.csv", input);
  // A directory of its own for the work files lets the end of the test check that it is empty
  // again.
  fs::create_directory(dir_ / "work");
  const RunResult r =
      run({"-k", "1:n", "-i", "2", "-S", "1M", "-T", "work", "-v", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "inrec=100000 outrec=100\n");
  EXPECT_NE(r.err.find("SORTWORK.0 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nRECORDS=100000\n\r"), std::string::npos) << r.err;
  std::string expected;
  // The numeric key gives 0, 1, 2 and so on; as characters, 10 would come before 2.
  for (int key = 0; key < 100; ++key) expected += std::to_string(key) + ",1000.000000\r\n";
  EXPECT_EQ(dir_.read("out.csv"), expected);
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

// -S 64 (meant as 64M) once made a work file for every record or two.
TEST_F(CliTest, ATinyBufferSizeIsRaisedToOneMebibyte) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += std::to_string(i % 50) + ",1\n";
  dir_.write("in.csv", input);
  const RunResult r = run({"-k", "1:n", "-i", "2", "-S", "64", "-v", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The whole text is compared, so it shows both that 2,000 records fit without a work file and
  // that raising the size prints no notice.
  EXPECT_EQ(r.err, "\nRECORDS=2000 No work file used \n");
  EXPECT_EQ(files(), (Names{"in.csv", "out.csv"}));
}

TEST_F(CliTest, FailuresNameTheReasonThenTheWindowsText) {
  dir_.write("short.csv", "a,1\nb\n");
  // 1e308 twice makes 2e308, above the largest double of about 1.8e308, while each value alone is
  // in range.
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
    // Must stop the test when it fails: with a shorter text the subtraction in the next line would
    // wrap around and substr would throw.
    ASSERT_GE(r.err.size(), c.last_line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line) << r.err;
    EXPECT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "a reason line comes first";
  }
}

TEST_F(CliTest, RefusalsBeforeTheSort) {
  dir_.write("in.csv", "a,1\n");
  const std::string same_paths =
      "\xE5\x85\xA5\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\xA8"
      "\xE5\x87\xBA\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\x8C"
      "\xE5\x90\x8C\xE3\x81\x98\xE3\x81\xA7\xE3\x81\x99\n";
  // In the first group the operands a and b do not exist, yet the errors concern the command line,
  // so it is checked before the files are touched. Where several things are wrong, the first found
  // is reported: 0 given twice is a bad position, not a duplicate key, and 0 comes before 101. In
  // the second group in.csv exists, and ./in.csv shows that paths are compared by the file they
  // lead to and not by their spelling.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // The command line itself.
      {{"-k", "2", "-k", "2:n", "-i", "1", "a", "b"}, "Key has already been asigned!\n"},
      {{"-k", "abc", "-i", "1", "a", "b"},
       "'abc' is no field position (1 to 100); a column name needs --header\n"
       "ERROR KEY POSITION abc\n"},
      {{"-k", "", "-i", "1", "a", "b"}, "ERROR KEY POSITION \n"},
      {{"-k", "99999999999", "-i", "1", "a", "b"}, "ERROR KEY POSITION 99999999999\n"},
      {{"-k", "-2147483648", "-i", "1", "a", "b"},
       "'-2147483648' is no field position (1 to 100); a column name needs --header\n"
       "ERROR KEY POSITION -2147483648\n"},
      {{"-k", "0", "-k", "0", "-i", "1", "a", "b"}, "ERROR KEY POSITION 0\n"},
      {{"-k", "1:x", "-i", "1", "a", "b"}, "kelvorin-cli: invalid key '1:x'\n"},
      {{"-k", "1:n:up", "-i", "1", "a", "b"}, "kelvorin-cli: invalid key '1:n:up'\n"},
      {{"--key=1:n:a:b", "-i", "1", "a", "b"}, "kelvorin-cli: invalid key '1:n:a:b'\n"},
      {{"-k", "1.8-3", "-i", "1", "a", "b"},
       "kelvorin-cli: invalid key part '1.8-3': FROM 8 is after TO 3\n"},
      {{"-k1", "-k2", "-k3", "-k4", "-k5", "-k6", "-k7", "-k8", "-k9", "-k10", "-k11", "-i", "1",
        "a", "b"},
       "ERROR MORE THAN 10 KEYS\n"},
      {{"-i", "1", "a"}, "kelvorin-cli: expected INPUT and OUTPUT (see --help)\n"},
      {{"-i", "1", "a", "b", "c"}, "kelvorin-cli: expected INPUT and OUTPUT (see --help)\n"},
      {{"-i", "1", "--", "a"}, "kelvorin-cli: expected INPUT and OUTPUT (see --help)\n"},
      {{"a", "b"}, "kelvorin-cli: -i ITEMS is required (see --help)\n"},
      {{"-x", "a", "b"}, "kelvorin-cli: unknown option '-x'\n"},
      {{"--bogus=3", "-i", "1", "a", "b"}, "kelvorin-cli: unknown option '--bogus=3'\n"},
      {{"--verbose=yes", "a", "b"}, "kelvorin-cli: unknown option '--verbose=yes'\n"},
      {{"--header=no", "-i", "1", "a", "b"}, "kelvorin-cli: unknown option '--header=no'\n"},
      {{"a", "b", "-i"}, "kelvorin-cli: option '-i' needs a value\n"},
      {{"-i", "1", "a", "b", "--key"}, "kelvorin-cli: option '--key' needs a value\n"},
      {{"-S", "12Q", "-i", "1", "a", "b"}, "kelvorin-cli: invalid buffer size '12Q'\n"},
      {{"-S", "0", "-i", "1", "a", "b"}, "kelvorin-cli: invalid buffer size '0'\n"},
      {{"-j", "two", "-i", "1", "a", "b"}, "kelvorin-cli: invalid thread count 'two'\n"},
      {{"-j", "-1", "-i", "1", "a", "b"}, "kelvorin-cli: invalid thread count '-1'\n"},
      {{"--threads=1025", "-i", "1", "a", "b"}, "kelvorin-cli: invalid thread count '1025'\n"},
      // The job's own checks, in its order: paths, items, keys.
      {{"-i", "2", "in.csv", "in.csv"}, same_paths},
      {{"-i", "2", "in.csv", "./in.csv"}, same_paths},
      {{"-i", "", "in.csv", "out.csv"}, "ERROR 0 ITEMS\n"},
      {{"-i", "2 0", "in.csv", "out.csv"}, "ERROR ITEM POSITION 0\n"},
      {{"-k", "0", "-k", "101", "-i", "2", "in.csv", "out.csv"}, "ERROR KEY POSITION 0\n"},
      {{"-k", "101", "-i", "2", "in.csv", "out.csv"}, "ERROR KEY POSITION 101\n"},
      {{"-i", "2", "in.csv", "KELVORIN.WK"}, "input or output is a work file\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The cases share one directory, so this is checked after each: a file left by one refusal is
    // reported with the case that made it.
    EXPECT_EQ(files(), (Names{"in.csv"})) << c.err;
  }
}

TEST_F(CliTest, AWorkDirectoryThatCannotBeUsedIsRefusedOrFailsCleanly) {
  dir_.write("in.csv", "a,1\n");
  // A regular file stands where a directory is needed. The job is refused with 2 before out.csv is
  // created.
  dir_.write("plainfile", "");
  const RunResult r = run({"-i", "2", "-T", "plainfile", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "cannot use work directory plainfile: Not a directory\n"
            "work directory cannot be used\n");
  EXPECT_EQ(files(), (Names{"in.csv", "plainfile"}));
}

TEST_F(CliTest, HelpListsEveryOptionWithAnExample) {
  // Help takes precedence over other errors: the last command line also has a key that is no
  // position and an unknown option, and still has to end with 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"-k", "x", "--help", "-q"}}) {
    const RunResult help = run(args);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 looks only at the start of the text, so this checks what the help
    // begins with.
    EXPECT_EQ(help.out.rfind("Usage: kelvorin-cli [OPTION]... INPUT OUTPUT\n", 0), 0u) << help.out;
    // The fragments that begin with a line break and two blanks match an option only at the start
    // of its own entry, not where another text mentions it.
    for (const char* text :
         {"\n  -k, --key POS[.FROM[-TO]][:ATTR[:ORDER]]",
          "kelvorin-cli -k 1.1-7 -i 3 sales.csv totals.csv\n",
          "\n  -i, --items \"POS[:OP] ...\"  ",
          "\n  -T, --work-dir DIR  ",
          "\n  -S, --buffer-size SIZE  ",
          "at least 1M: a smaller value is raised to 1M",
          "\n  -j, --threads N  ",
          "\n  --header  ",
          "\n  --exact  ",
          "\n  --amounts  ",
          "\n  --strict  ",
          "kelvorin-cli --exact -k 1 -i \"3 3:count 3:max 3:mean\" sales.csv totals.csv\n",
          "kelvorin-cli --amounts --strict -k 1 -i 3 sales.csv totals.csv\n",
          "\n  -v, --verbose  ",
          "\n  -h, --help  ",
          "\n  -V, --version  ",
          "An INPUT of - reads the standard input",
          "Exit status: 0 done, 1 the sort or the compaction failed, 2 refused before\n",
          "\nExamples:\n",
          "kelvorin-cli -k 1 -k 2:n:d -i \"3 4\" sales.csv totals.csv\n",
          "kelvorin-cli --header -k region -k month:n:d -i \"amount qty:max\"",
          "unknown column 'x'; the header has: a, b, c\n"}) {
      EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
  }
  for (const char* flag : {"--version", "-V"}) {
    const RunResult version = run({flag});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kelvorin-cli " KELVORIN_VERSION "\n");
  }
}

// Whether the job's first work file is there, in its own folder.
bool spilled(const TestDir& dir) {
  // Called while the job is creating files. With the error code, a directory that cannot be opened
  // or an entry that cannot be examined counts as no work file yet instead of throwing.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir.path(), ignored)) {
    if (entry.path().filename().string().starts_with(".kelvorin-") &&
        fs::exists(entry.path() / "SORTWORK.0", ignored)) {
      return true;
    }
  }
  return false;
}

// Feeds a pipe as input until the first work file appears; returns the
// pipe's writing end, still open so that the job keeps reading.
int feed_until_spilled(const TestDir& dir, const fs::path& fifo) {
  // Opening a FIFO for writing waits until someone opens it for reading, so the job must have been
  // started before this call.
  const int writer = open(fifo.c_str(), O_WRONLY);
  EXPECT_GE(writer, 0);
  std::string lines;
  // One chunk is 78,890 bytes. The loop below sends at most 2,000 of them, about 158 MB against a
  // budget of 1M, so it ends even if no work file ever appears. The writes block while the pipe is
  // full, which keeps the feeding at the pace of the job.
  for (int i = 0; i < 10000; ++i) lines += "k" + std::to_string(i) + ",1\n";
  for (int chunk = 0; chunk < 2000 && !spilled(dir); ++chunk) {
    if (write(writer, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) break;
  }
  EXPECT_TRUE(spilled(dir));
  return writer;
}

TEST_F(CliTest, InterruptedWhileReadingRemovesTheWorkFiles) {
  const fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // start returns while the job runs, which lets the test feed and signal it; finish then waits
  // for its end and collects the result.
  const pid_t pid = start({"-i", "2", "-S", "1M", "in.fifo", "out.csv"});
  const int writer = feed_until_spilled(dir_, fifo);
  kill(pid, SIGTERM);
  // The end of the input lets the job see the stop well within the grace
  // period; the wait gives the signal time to arrive first.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  close(writer);
  const RunResult r = finish(pid);
  // 128 plus the signal number is the shell's convention for a process ended by a signal, 143 for
  // SIGTERM.
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err, "kelvorin-cli: interrupted; work files removed\n");
  // The output is only created by the compaction, which never started.
  EXPECT_EQ(files(), (Names{"in.fifo"}));
}

// A job blocked in a read cannot see the stop; after the grace period the
// work files are removed for it, and the exit still says why.
TEST_F(CliTest, AJobThatDoesNotStopIsEndedAfterTheGracePeriodWithAReason) {
  const fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // This exit ends the process at once with the sort's threads still there,
  // by design; ThreadSanitizer would report them as leaked.
  const char* tsan = std::getenv("TSAN_OPTIONS");
  const std::string saved = tsan != nullptr ? tsan : "";
  ::setenv("TSAN_OPTIONS", (saved + ":report_thread_leaks=0").c_str(), 1);
  // The child gets its environment when it is started, so the start has to stand between the two
  // setenv calls. Putting the value back keeps the setting away from children started later.
  const pid_t pid = start({"-i", "2", "-S", "1M", "in.fifo", "out.csv"});
  ::setenv("TSAN_OPTIONS", saved.c_str(), 1);
  const int writer = feed_until_spilled(dir_, fifo);
  // Once the pipe is empty the job waits in a read.
  int unread = 1;
  // FIONREAD tells how many bytes are still in the pipe. The wait lasts at most 500 times 10 ms, 5
  // seconds; unread starts at 1 so that the loop is entered.
  for (int wait = 0; wait < 500 && unread > 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ioctl(writer, FIONREAD, &unread) != 0) break;
  }
  // An empty pipe shows only that the last bytes were taken; this pause gives the job time to
  // process them and block in its next read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGINT);
  // The writing end stays open until the job is gone. Closing it first would end the blocked read,
  // and the job could stop by itself with the other message.
  const RunResult r = finish(pid);
  close(writer);
  EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
  EXPECT_EQ(r.err, "kelvorin-cli: interrupted; the job did not stop in time, work files removed\n");
  EXPECT_EQ(files(), (Names{"in.fifo"}));
}

// `ulimit -f`: the file that grows past the limit fails its write, the job
// says which and removes what it made, where the signal would end it.
TEST_F(CliTest, AFileSizeLimitFailsTheJobWithAReason) {
  std::string input;
  // Each line is 12 bytes, 240,000 in all, and every key is different, so nothing is totalled
  // away: the output would be 20,000 lines of 20 bytes, far above the limit of 65,536.
  for (int i = 0; i < 20000; ++i) input += "key" + std::to_string(100000 + i) + ",1\n";
  dir_.write("in.csv", input);
  // The limit belongs to the process that sets it and lasts through exec. Going past it raises
  // SIGXFSZ, which ends a process by default; the write returns the error File too large only if
  // the signal is ignored or handled. _exit leaves without running exit handlers or flushing
  // buffers, and 123 differs from the expected 1.
  const ChildSetup limited = ChildSetup::prepared([] {
    const rlimit limit{64 << 10, 64 << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  });
  // One step after the other, the intermediate file stays for a look in the
  // job's folder, as after any failure.
  const struct {
    std::vector<std::string> threads;
    std::string err;  // "PID" for the job's process id
    Names left;
  } cases[] = {
      {{},
       "cannot write out.csv: File too large\nError occured in COMPACTION process\n",
       {"in.csv"}},
      {{"-j", "1"},
       "cannot write .kelvorin-PID-0/KELVORIN.WK: File too large\noutput file open error\n",
       {".kelvorin-PID-0", "in.csv"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.threads;
    args.insert(args.end(), {"-i", "2", "in.csv", "out.csv"});
    // start and finish are used instead of run because the process id is needed: it is part of the
    // folder's name and of the message.
    const pid_t pid = start(args, limited);
    const RunResult r = finish(pid);
    // Replaces the first PID in a text and returns texts without it unchanged, so it can be
    // applied to every expected message and name.
    const auto with_pid = [pid](std::string text) {
      if (const auto at = text.find("PID"); at != std::string::npos) {
        text.replace(at, 3, std::to_string(pid));
      }
      return text;
    };
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, with_pid(c.err));
    Names left;
    for (const std::string& name : c.left) left.push_back(with_pid(name));
    EXPECT_EQ(files(), left);
    // Two names mean that the job's folder was left, and it is the first in the list. It is
    // removed after the check so that a following case would again start with in.csv alone.
    if (left.size() > 1) {
      EXPECT_TRUE(fs::exists(dir_ / left[0] / "KELVORIN.WK"));
      fs::remove_all(dir_ / left[0]);
    }
  }
}

}  // namespace
}  // namespace kelvorin::testing
