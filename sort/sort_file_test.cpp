#include "sort/sort_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/files/console.h"
#include "records/keys/key_table.h"
#include "records/record_sink.h"
#include "records/text/rfc4180.h"
#include "sort/crc32c.h"
#include "sort/key_codec.h"
#include "sort/run_buffer.h"
#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::crlf;
using testing::TestDir;

struct Key {
  int field;  // 1-based, as the user enters it
  KeyAttribute attr;
  KeyOrder order;
};

KeyTable key_table(std::initializer_list<Key> list) {
  KeyTable keys = initial_key_table();
  keys.keycount = static_cast<int>(list.size());
  std::size_t k = 0;
  for (const Key& key : list) {
    keys.keyptr[k] = key.field - 1;
    keys.attr[k] = key.attr;
    keys.order[k] = key.order;
    ++k;
  }
  return keys;
}

constexpr KeyAttribute kChar = KeyAttribute::kCharacter;
constexpr KeyAttribute kNum = KeyAttribute::kNumeric;
constexpr KeyOrder kAsc = KeyOrder::kAscending;
constexpr KeyOrder kDesc = KeyOrder::kDescending;

class SortFileTest : public ::testing::Test {
 protected:
  SortFileTest() {
    options_.work_dir = dir_.path();
    options_.console = &console_;
  }

  SortResult sort(const std::string& input, const KeyTable& keys) {
    dir_.write("input", input);
    return sort_file(dir_ / "input", dir_ / "sorted", keys, counts_, options_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string spill_line(int n, long records) const {
    return path("SORTWORK." + std::to_string(n)) + " " + std::to_string(records) + " RECORDS\n";
  }
  std::string merge_lines(const std::string& ended, long count) const {
    return "merge outfile=" + path("sorted") + "\n" + path(ended) +
           " EOF\nmerge=" + std::to_string(count) + "\n";
  }

  TestDir dir_;
  StringConsole console_;
  SortOptions options_;
  SortCounts counts_;
};

TEST_F(SortFileTest, OneRunWorkedExample) {
  const SortResult result = sort("b, 2\r\na,1\r\nc,3\r\n", key_table({{1, kChar, kAsc}}));
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(dir_.read("sorted"), "a,1\r\nb,2\r\nc,3\r\n");
  EXPECT_EQ(counts_.total_records, 3);
  EXPECT_EQ(counts_.workfile_count, 0);
  EXPECT_EQ(console_.text(), "\nRECORDS=3 No work file used \n");
  EXPECT_EQ(result.reason, "");
}

TEST_F(SortFileTest, KeysInBothOrders) {
  struct Case {
    const char* what;
    std::string input;
    KeyTable keys;
    std::string sorted;
  };
  const std::vector<Case> cases = {
      {"character ascending, bytes unsigned", "b\nB\n\xE0\x40\n\x81\x40\n\xA1\nab\na\n\n",
       key_table({{1, kChar, kAsc}}), "\nB\na\nab\nb\n\x81\x40\n\xA1\n\xE0\x40\n"},
      {"character descending", "a\nc\nb\n", key_table({{1, kChar, kDesc}}), "c\nb\na\n"},
      {"numeric ascending", "x,10\nx,9\nx,-INF\nx,+NAN\nx,-3.5e2\nx,abc\n",
       key_table({{2, kNum, kAsc}}), "x,-INF\nx,-3.5e2\nx,abc\nx,9\nx,10\nx,+NAN\n"},
      {"numeric descending", "2\n10\n+NAN\n-1\n", key_table({{1, kNum, kDesc}}),
       "+NAN\n10\n2\n-1\n"},
      {"second key decides between equal first keys", "x,a,10\ny,b,9\ny,c,10\nx,d,9\n",
       key_table({{3, kNum, kDesc}, {1, kChar, kAsc}}), "x,a,10\ny,c,10\nx,d,9\ny,b,9\n"},
      {"blanks go, quotes stay, a missing key field reads as empty", "\"a b\",z\nc\n \"a\" , y\n",
       key_table({{2, kChar, kAsc}}), "c\n\"a\",y\n\"ab\",z\n"},
      {"a last line without line feed gets one", "b\na", key_table({{1, kChar, kAsc}}), "a\nb\n"},
      {"a NUL byte is an ordinary byte", std::string("a\0c\na\0b\n", 8),
       key_table({{1, kChar, kAsc}}), std::string("a\0b\na\0c\n", 8)},
  };
  for (const Case& c : cases) {
    console_.clear();
    const SortResult result = sort(crlf(c.input), c.keys);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.reason;
    EXPECT_EQ(dir_.read("sorted"), crlf(c.sorted)) << c.what;
  }
}

// In memory, and through work files (a run of one record each), where a
// record and its keys larger than the work-file writer's block go around it.
TEST_F(SortFileTest, LongLinesStayWhole) {
  const std::string long_a = "a," + std::string(20000, 'x') + "\n";
  const std::string long_b = "b," + std::string(10000, 'y') + "," + std::string(300, 'k') + "\n";
  const std::string huge = "a" + std::string(300000, 'h') + ",z\n";
  for (const std::int64_t run : {std::int64_t{1'000'000}, std::int64_t{1}}) {
    SCOPED_TRACE(run);
    options_.max_run_records = run;
    ASSERT_TRUE(
        sort(crlf(long_b + huge + long_a), key_table({{1, kChar, kAsc}, {3, kChar, kAsc}})).ok());
    EXPECT_TRUE(dir_.read("sorted") == crlf(long_a + huge + long_b));
    EXPECT_EQ(counts_.total_records, 3);
  }
}

TEST_F(SortFileTest, EmptyInput) {
  counts_ = {5, 5, {}};
  ASSERT_TRUE(sort("", key_table({{1, kChar, kAsc}})).ok());
  EXPECT_EQ(dir_.read("sorted"), "");
  EXPECT_EQ(counts_.total_records, 0);
  EXPECT_EQ(counts_.workfile_count, 0);
  EXPECT_EQ(console_.text(), "\nRECORDS=0 No work file used \n");
}

TEST_F(SortFileTest, MissingInputTouchesNothing) {
  counts_ = {5, 5, {}};
  const SortResult result =
      sort_file(dir_ / "missing", dir_ / "sorted", initial_key_table(), counts_, options_);
  EXPECT_EQ(result.code, SortCode::kInputNotOpened);
  EXPECT_EQ(result.reason, "cannot open " + path("missing") + ": No such file or directory");
  EXPECT_EQ(counts_.total_records, 5);
  EXPECT_EQ(counts_.workfile_count, 5);
  EXPECT_TRUE(dir_.names().empty());
}

TEST_F(SortFileTest, TooShortRecordAfterASpill) {
  options_.max_run_records = 3;
  const SortResult result = sort(crlf("a,1\nb,2\nc,3\nd,4\ne,5\nf,6\ng\nh,8\n"),
                                 key_table({{1, kChar, kAsc}, {2, kNum, kAsc}}));
  EXPECT_EQ(result.code, SortCode::kRecordTooShort);
  EXPECT_EQ(result.reason, "ERROR RECORD 7 TOO SHORT");
  EXPECT_EQ(console_.text(),
            spill_line(0, 3) + "ERROR RECORD 7 TOO SHORT\nRECORD CONTAINS 1 ITEMS\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"});  // no sorted file, no work file
}

TEST_F(SortFileTest, BlankLineIsARecordForOneKeyOnly) {
  ASSERT_TRUE(sort(crlf("b\n   \na\n"), key_table({{1, kChar, kAsc}})).ok());
  EXPECT_EQ(dir_.read("sorted"), crlf("\na\nb\n"));
  console_.clear();
  EXPECT_EQ(sort(crlf("b,1\n   \n"), key_table({{1, kChar, kAsc}, {2, kChar, kAsc}})).code,
            SortCode::kRecordTooShort);
  EXPECT_EQ(console_.text(), "ERROR RECORD 2 TOO SHORT\nRECORD CONTAINS 1 ITEMS\n");
}

// Run 0: k,run0 a z; run 1: b c y; run 2: k,run2. One merge of the three
// run files; the equal record of run 2 comes before that of run 0.
TEST_F(SortFileTest, SpillsMergeInOnePassLaterRunsFirst) {
  options_.max_run_records = 3;
  std::vector<std::pair<std::int64_t, std::int64_t>> merges;
  options_.merge_progress = [&merges](std::int64_t done, std::int64_t total) {
    merges.emplace_back(done, total);
  };
  for (const char* name : {"SORTWORK.7", "SORTWORK.00", "SORTWORK.123", "SORTWORK.txt"}) {
    dir_.write(name, "mine\r\n");
  }
  const SortResult result =
      sort(crlf("k,run0\na,1\nz,1\nb,1\nc,1\ny,1\nk,run2\n"), key_table({{1, kChar, kAsc}}));
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(merges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
  EXPECT_EQ(dir_.read("sorted"), crlf("a,1\nb,1\nc,1\nk,run2\nk,run0\ny,1\nz,1\n"));
  EXPECT_EQ(counts_.total_records, 7);
  EXPECT_EQ(counts_.workfile_count, 2);
  EXPECT_EQ(console_.text(), spill_line(0, 3) + spill_line(1, 3) + spill_line(2, 1) +
                                 "merge outfile=" + path("sorted") + "\n" + path("SORTWORK.2") +
                                 " EOF\n" + path("SORTWORK.1") + " EOF\nmerge=7\n" +
                                 "\nRECORDS=7\n\r2 WORKFILE USED\n\r");
  // Exactly the files this sort made go; the user's own stay untouched.
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"SORTWORK.00", "SORTWORK.123", "SORTWORK.7",
                                                    "SORTWORK.txt", "input", "sorted"}));
  EXPECT_EQ(dir_.read("SORTWORK.7"), "mine\r\n");
}

TEST_F(SortFileTest, OneSpillPutsTheLaterRunFirstOnTies) {
  options_.max_run_records = 2;
  ASSERT_TRUE(sort(crlf("k,0\na\nk,1\n"), key_table({{1, kChar, kAsc}})).ok());
  EXPECT_EQ(dir_.read("sorted"), crlf("a\nk,1\nk,0\n"));
  EXPECT_EQ(console_.text(), spill_line(0, 2) + spill_line(1, 1) + merge_lines("SORTWORK.1", 3) +
                                 "\nRECORDS=3\n\r1 WORKFILE USED\n\r");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
}

// Equal keys keep their input order within a run, whatever the budget and
// the threads cut the run into.
TEST_F(SortFileTest, EqualKeysKeepTheirInputOrderWithinARun) {
  std::string input;
  std::string expected_ones;
  std::string expected_zeros;
  const char* const texts[] = {"1", "1.0", "01", "1e0", "-0", "0"};
  for (int i = 0; i < 3000; ++i) {
    const std::string text = texts[i % 6];
    const std::string record = text + "," + std::to_string(i) + "\n";
    input += record;
    (text == "-0" || text == "0" ? expected_zeros : expected_ones) += record;
  }
  for (const std::int64_t batch : {std::int64_t{0}, std::int64_t{100}, std::int64_t{1000}}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
      options_.max_batch_records = batch;
      options_.threads = threads;
      options_.merge_fan_in = 3;
      ASSERT_TRUE(sort(input, key_table({{1, kNum, kAsc}})).ok());
      EXPECT_TRUE(dir_.read("sorted") == crlf(expected_zeros + expected_ones))
          << "batch " << batch << ", threads " << threads;
      EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
    }
  }
}

// A sorted output that needs only some fields gets the others emptied where
// they stand and nothing past the last field read; a record that cannot be
// cut in place is kept whole. Through work files and beside the reading too.
TEST_F(SortFileTest, RecordsKeepOnlyTheFieldsAskedFor) {
  const std::string input =
      "x1,10,b,extra,more\nx2,20,a,e\n\"q,1\",30,b,z\nx4,40,a\nx5,50,c,d,e,f\n";
  options_.kept_fields = {{2, 3}, 4};
  for (const std::int64_t batch : {std::int64_t{0}, std::int64_t{2}}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(::testing::Message() << "batch " << batch << ", threads " << threads);
      options_.max_batch_records = batch;
      options_.threads = threads;
      ASSERT_TRUE(sort(input, key_table({{3, kChar, kAsc}})).ok());
      EXPECT_EQ(dir_.read("sorted"), crlf(",20,a,\n,40,a\n,10,b,\n\"q,1\",30,b,z\n,50,c,\n"));
      EXPECT_EQ(counts_.total_records, 5);
    }
  }
  // A selection without the key field, or cutting fewer fields than the
  // keys need, keeps records whole.
  options_.max_batch_records = 0;
  for (const FieldSelection& short_of_keys : {FieldSelection{{2}, 4}, FieldSelection{{2, 3}, 2}}) {
    options_.kept_fields = short_of_keys;
    ASSERT_TRUE(sort("b,1,y,z\na,2,x,z\n", key_table({{3, kChar, kAsc}})).ok());
    EXPECT_EQ(dir_.read("sorted"), crlf("a,2,x,z\nb,1,y,z\n"));
  }
  options_.kept_fields = {{2, 3}, 4};
  // The count a short record reports is its own.
  console_.clear();
  EXPECT_EQ(sort("a,1,b\na\n", key_table({{3, kChar, kAsc}, {1, kChar, kAsc}})).code,
            SortCode::kRecordTooShort);
  EXPECT_EQ(console_.text(), "ERROR RECORD 2 TOO SHORT\nRECORD CONTAINS 1 ITEMS\n");
}

// Where emptying fields saves little, as judged on the first 65,536 records,
// the records after them are kept whole.
TEST_F(SortFileTest, RecordsStayWholeWhereCuttingSavesLittle) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 70'000; ++i) {
    const std::string key = std::to_string(1'000'000 + i);
    input += key + ",x,1\n";
    expected += key + (i < 65'536 ? ",,1\n" : ",x,1\n");
  }
  options_.kept_fields = {{1, 3}, 3};
  ASSERT_TRUE(sort(input, key_table({{1, kChar, kAsc}})).ok());
  EXPECT_TRUE(dir_.read("sorted") == crlf(expected));
}

TEST_F(SortFileTest, SingleRunLeavesOlderWorkFiles) {
  dir_.write("SORTWORK.7", "old\r\n");
  ASSERT_TRUE(sort(crlf("b\na\n"), key_table({{1, kChar, kAsc}})).ok());
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"SORTWORK.7", "input", "sorted"}));
  EXPECT_EQ(dir_.read("SORTWORK.7"), "old\r\n");
}

TEST_F(SortFileTest, MoreThanAHundredRuns) {
  options_.max_run_records = 1;
  std::string input;
  std::string expected;
  for (int i = 101; i >= 0; --i) input += std::to_string(1000 + i) + "\n";
  for (int i = 0; i <= 101; ++i) expected += std::to_string(1000 + i) + "\n";
  const SortResult result = sort(crlf(input), key_table({{1, kNum, kAsc}}));
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(dir_.read("sorted"), crlf(expected));
  EXPECT_EQ(counts_.workfile_count, 101);
  EXPECT_NE(console_.text().find(spill_line(100, 1) + spill_line(101, 1)), std::string::npos);
  EXPECT_TRUE(console_.text().ends_with("\nRECORDS=102\n\r101 WORKFILE USED\n\r"));
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
}

// "%07d" records from count-1 down to 0.
std::string descending_records(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 9);
  char line[16];
  for (int i = count - 1; i >= 0; --i) {
    std::snprintf(line, sizeof line, "%07d\r\n", i);
    text += line;
  }
  return text;
}

std::string ascending_records(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 9);
  char line[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%07d\r\n", i);
    text += line;
  }
  return text;
}

// An input of several runs is read in batches of half a run when a second
// thread sorts beside the reading: the first batch smaller (as soon as the
// input's size is weighed, after 65536 records), the run's end cutting a
// batch, and the input left near the end split two thirds to one third (the
// estimate has already read the line that opens the batch: 66665, not 66666).
// The output is the same either way.
TEST_F(SortFileTest, AnInputOfSeveralRunsIsSortedInSmallerBatchesBesideTheReading) {
  options_.max_run_records = 200'000;
  const std::vector<std::int64_t> one_thread = {200'000, 200'000};
  const std::vector<std::int64_t> two_threads = {65'536, 100'000, 34'464, 100'000, 66'665, 33'335};
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(threads);
    console_.clear();
    options_.threads = threads;
    // Line feeds alone: the reader's count of the bytes read is then exact,
    // and so is the estimate of the records left.
    std::string input = descending_records(400'000);
    std::erase(input, '\r');
    ASSERT_TRUE(sort(input, initial_key_table()).ok());
    std::string spills;
    int n = 0;
    for (const std::int64_t records : threads == 1 ? one_thread : two_threads) {
      spills += spill_line(n++, records);
    }
    EXPECT_TRUE(console_.text().starts_with(spills)) << console_.text();
    EXPECT_TRUE(dir_.read("sorted") == ascending_records(400'000));
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
  }
}

// Records "%07d" (8 bytes with the line feed, key text 7 bytes, which the
// prefix holds whole). A budget below 1 MiB is raised to 1 MiB; with two
// threads each batch gets half.
TEST_F(SortFileTest, MemoryBudgetEndsBatchesEarly) {
  const std::int64_t per_mib = static_cast<std::int64_t>(kMinMemoryBudget / RunBuffer::cost(8, 0));
  // Full batches of `per_batch` records, then the rest.
  const auto spills = [this](std::int64_t per_batch) {
    std::string lines;
    int n = 0;
    std::int64_t left = 40'000;
    for (; left > per_batch; left -= per_batch) {
      lines += spill_line(n++, static_cast<long>(per_batch));
    }
    return lines + spill_line(n, static_cast<long>(left));
  };
  const std::string spills_one_thread = spills(per_mib);
  const std::string spills_two_threads = spills(per_mib / 2);
  struct Case {
    std::size_t budget;
    std::size_t threads;
    std::string spills;
  };
  const Case cases[] = {{64, 1, spills_one_thread},
                        {kMinMemoryBudget, 1, spills_one_thread},
                        {kMinMemoryBudget, 2, spills_two_threads}};
  for (const Case& c : cases) {
    console_.clear();
    options_.memory_budget = c.budget;
    options_.threads = c.threads;
    ASSERT_TRUE(sort(descending_records(40'000), initial_key_table()).ok());
    EXPECT_TRUE(console_.text().starts_with(c.spills)) << console_.text();
    EXPECT_TRUE(dir_.read("sorted") == ascending_records(40'000));
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
  }
}

TEST_F(SortFileTest, AMillionRecordsFitOneRun) {
  std::vector<std::int64_t> progress;
  options_.progress = [&progress](std::int64_t records) { progress.push_back(records); };
  ASSERT_TRUE(sort(descending_records(1'000'000), initial_key_table()).ok());
  ASSERT_EQ(progress.size(), 15u);  // every 65536 records
  EXPECT_EQ(progress.front(), 65536);
  EXPECT_EQ(progress.back(), 15 * 65536);
  EXPECT_TRUE(dir_.read("sorted") == ascending_records(1'000'000));
  EXPECT_EQ(console_.text(), "\nRECORDS=1000000 No work file used \n");
  EXPECT_EQ(counts_.workfile_count, 0);
}

TEST_F(SortFileTest, AMillionAndOneRecordsSpillOnce) {
  ASSERT_TRUE(sort(descending_records(1'000'001), initial_key_table()).ok());
  EXPECT_TRUE(dir_.read("sorted") == ascending_records(1'000'001));
  EXPECT_EQ(console_.text(), spill_line(0, 1'000'000) + spill_line(1, 1) +
                                 merge_lines("SORTWORK.1", 1'000'001) +
                                 "\nRECORDS=1000001\n\r1 WORKFILE USED\n\r");
  EXPECT_EQ(counts_.total_records, 1'000'001);
  EXPECT_EQ(counts_.workfile_count, 1);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
}

TEST_F(SortFileTest, UnusableWorkDirectory) {
  dir_.write("plain-file", "x\r\n");
  struct Case {
    std::string work_dir;
    std::string error;
  };
  const Case cases[] = {{path("plain-file"), "Not a directory"},
                        {path("missing"), "No such file or directory"}};
  options_.max_run_records = 2;
  for (const Case& c : cases) {
    console_.clear();
    options_.work_dir = c.work_dir;
    const SortResult result = sort(crlf("c\nb\na\n"), initial_key_table());
    const std::string run_file = c.work_dir + "/SORTWORK.0";
    EXPECT_EQ(result.code, SortCode::kWorkFileFailed);
    EXPECT_EQ(result.reason, "cannot create " + run_file + ": " + c.error);
    EXPECT_EQ(console_.text(), run_file + " 2 RECORDS\nOpen error " + run_file + "\n");
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "plain-file"}));
  }
}

TEST_F(SortFileTest, LastRunFileCannotBeCreated) {
  std::filesystem::create_directory(dir_ / "SORTWORK.1");
  options_.max_run_records = 2;
  const SortResult result = sort(crlf("c\nb\na\n"), initial_key_table());
  EXPECT_EQ(result.code, SortCode::kWorkFileFailed);
  // A name that is taken is never the sort's, whatever it is.
  EXPECT_EQ(result.reason, "cannot create " + path("SORTWORK.1") + ": File exists");
  EXPECT_EQ(console_.text(), spill_line(0, 2) + spill_line(1, 1));  // no open error line
  // SORTWORK.0 of this sort is gone; the directory was never the sort's.
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"SORTWORK.1", "input"}));
}

// Root writes into read-only directories, so as root the sort runs in a child
// that has become the unprivileged user "nobody".
TEST_F(SortFileTest, UnwritableWorkDirectory) {
  namespace fs = std::filesystem;
  constexpr auto kReadAndEnter = fs::perms::owner_read | fs::perms::owner_exec |
                                 fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
  fs::create_directory(dir_ / "ro");
  fs::permissions(dir_ / "ro", kReadAndEnter);
  fs::permissions(dir_.path(), kReadAndEnter | fs::perms::owner_write);
  dir_.write("input", crlf("c\nb\na\n"));
  fs::permissions(dir_ / "input",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  options_.work_dir = dir_ / "ro";
  options_.max_run_records = 2;
  const std::string expected_reason =
      "cannot create " + path("ro/SORTWORK.0") + ": Permission denied";
  EXPECT_EXIT(
      {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) _exit(100);
        const SortResult result =
            sort_file(dir_ / "input", "/dev/null", initial_key_table(), counts_, options_);
        _exit(result.code == SortCode::kWorkFileFailed && result.reason == expected_reason ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::permissions(dir_ / "ro", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir_ / "ro"));
}

TEST_F(SortFileTest, DirectoryWhereTheSortedFileShouldBe) {
  std::filesystem::create_directory(dir_ / "sorted");
  SortResult result = sort(crlf("b\na\n"), initial_key_table());
  EXPECT_EQ(result.code, SortCode::kSortedFileFailed);
  EXPECT_EQ(result.reason, "cannot create " + path("sorted") + ": Is a directory");
  EXPECT_EQ(console_.text(), "");

  // Made before the first record is read: nothing is sorted for nothing.
  options_.max_run_records = 1;
  result = sort(crlf("b\na\n"), initial_key_table());
  EXPECT_EQ(result.code, SortCode::kSortedFileFailed);
  EXPECT_EQ(result.reason, "cannot create " + path("sorted") + ": Is a directory");
  EXPECT_EQ(console_.text(), "");
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
}

TEST_F(SortFileTest, SortedFileOnAFullDevice) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  dir_.write("input", crlf("b\na\n"));
  SortResult result =
      sort_file(dir_ / "input", "/dev/full", initial_key_table(), counts_, options_);
  EXPECT_EQ(result.code, SortCode::kSortedFileFailed);
  EXPECT_EQ(result.reason, "cannot write /dev/full: No space left on device");

  options_.max_run_records = 1;
  result = sort_file(dir_ / "input", "/dev/full", initial_key_table(), counts_, options_);
  EXPECT_EQ(result.code, SortCode::kMergeFailed);
  EXPECT_EQ(result.reason, "cannot write /dev/full: No space left on device");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"});
}

TEST_F(SortFileTest, StopRequestEndsTheSortAndCleansUp) {
  std::atomic<bool> stop{true};
  options_.stop = &stop;
  options_.max_run_records = 1000;
  const SortResult result = sort(descending_records(5000), initial_key_table());
  EXPECT_EQ(result.code, SortCode::kInterrupted);
  EXPECT_EQ(result.reason, "sort interrupted");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"});
}

TEST_F(SortFileTest, InputNamedLikeAWorkFileIsNeverOverwritten) {
  options_.max_run_records = 1;
  dir_.write("SORTWORK.1", crlf("c\nb\na\n"));
  const SortResult result =
      sort_file(dir_ / "SORTWORK.1", dir_ / "sorted", initial_key_table(), counts_, options_);
  EXPECT_EQ(result.code, SortCode::kWorkFileFailed);
  EXPECT_EQ(result.reason, "cannot create " + path("SORTWORK.1") + ": File exists");
  EXPECT_TRUE(console_.text().ends_with("Open error " + path("SORTWORK.1") + "\n"));
  EXPECT_EQ(dir_.read("SORTWORK.1"), crlf("c\nb\na\n"));
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"SORTWORK.1"});
}

// A work file changed between its writing and the merge fails the merge,
// named, and every work file goes.
TEST_F(SortFileTest, ADamagedWorkFileFailsTheMergeNamingIt) {
  options_.max_run_records = 2;  // SORTWORK.0: c d, SORTWORK.1: a b, SORTWORK.2: e
  // A head block of 64 bytes, then one block: its 12-byte frame and 3 bytes
  // a record (the one prefix byte the letters differ in, the length, the letter;
  // SORTWORK.2 holds one record, with no prefix byte).
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kSize = kBlock + 12 + 2 * 3;
  // The records block's checksum made right again after a change.
  const auto reseal = [](std::string bytes) {
    const std::uint32_t crc = crc32c(bytes.data() + kBlock + 12, bytes.size() - kBlock - 12,
                                     crc32c(bytes.data() + kBlock, 8));
    std::memcpy(bytes.data() + kBlock + 8, &crc, 4);
    return bytes;
  };
  struct Case {
    const char* what;
    const char* file;
    std::function<std::string(const std::string&)> damage;
    std::string error;
  };
  const Case cases[] = {
      {"cut inside a record", "SORTWORK.1",
       [](const std::string& b) { return b.substr(0, b.size() - 1); },
       "the file ends at byte 81, 82 were written"},
      {"cut inside its head", "SORTWORK.0", [](const std::string& b) { return b.substr(0, 5); },
       "the file ends at byte 5, 82 were written"},
      {"a byte more", "SORTWORK.1", [](const std::string& b) { return b + "x"; },
       "the file holds more than the 82 bytes written"},
      {"a letter changed", "SORTWORK.2",
       [](const std::string& b) { return b.substr(0, b.size() - 1) + "f"; },
       "damaged block at byte 64 (checksum)"},
      {"records swapped behind a valid checksum", "SORTWORK.0",
       [&reseal](const std::string& b) {
         return reseal(b.substr(0, kBlock + 12) + b.substr(kBlock + 15, 3) +
                       b.substr(kBlock + 12, 3));
       },
       "record 2 is out of order"},
      {"another of its files in its place", "SORTWORK.0",
       [this](const std::string&) { return dir_.read("SORTWORK.1"); },
       "the head at byte 0 names file 1 of this job"}};
  for (const Case& c : cases) {
    options_.merge_progress = [this, &c](std::int64_t, std::int64_t) {
      const std::string bytes = dir_.read(c.file);
      ASSERT_EQ(bytes.size(), c.file == std::string("SORTWORK.2") ? kSize - 4 : kSize) << c.what;
      dir_.write(c.file, c.damage(bytes));
    };
    const SortResult result = sort(crlf("d\nc\nb\na\ne\n"), initial_key_table());
    EXPECT_EQ(result.code, SortCode::kMergeFailed) << c.what;
    EXPECT_EQ(result.reason, "cannot read " + path(c.file) + ": " + c.error) << c.what;
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"}) << c.what;
  }
}

// The last merge cut into ranges on many threads fails at a damaged work
// file as the one merge of one thread does: the same reason, naming the file
// and the byte, and every work file removed.
TEST_F(SortFileTest, ADamagedWorkFileFailsTheCutMergeAsOneMerge) {
  options_.max_run_records = 1000;
  options_.max_batch_records = 1000;  // the same files whatever the threads
  options_.work_block_bytes = 100;
  options_.merge_range_bytes = 1;
  struct Case {
    const char* what;
    const char* file;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"a flipped byte in a middle block", "SORTWORK.1",
       [](std::string b) {
         b[b.size() / 2] ^= 0x10;
         return b;
       }},
      {"cut in its middle", "SORTWORK.0", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"a byte more", "SORTWORK.2", [](std::string b) { return b + "x"; }},
      {"its head changed", "SORTWORK.2",
       [](std::string b) {
         b[40] ^= 1;
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options_.merge_progress = [this, &c](std::int64_t, std::int64_t) {
      dir_.write(c.file, c.damage(dir_.read(c.file)));
    };
    std::vector<SortResult> results;
    for (const std::size_t threads : {1UL, 8UL}) {
      options_.threads = threads;
      results.push_back(sort(descending_records(3000), initial_key_table()));
      EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"});
    }
    EXPECT_EQ(results[0].code, SortCode::kMergeFailed);
    EXPECT_TRUE(results[0].reason.starts_with("cannot read " + path(c.file) + ": "))
        << results[0].reason;
    EXPECT_EQ(results[1].code, results[0].code);
    EXPECT_EQ(results[1].reason, results[0].reason);
  }
}

// Every operation on a work file failing in turn, while a pass's merges run
// side by side and the last merge is cut into ranges: the sort fails naming
// the file, or (a failed removal) succeeds with the right bytes, and leaves
// only its input.
TEST_F(SortFileTest, EveryWorkFileFaultOfTheParallelMergesIsNamed) {
  options_.threads = 8;
  options_.max_run_records = 500;
  options_.max_batch_records = 500;
  options_.merge_fan_in = 3;  // a pass of two merges, then the last merge
  options_.work_block_bytes = 1000;
  options_.merge_range_bytes = 1;
  const std::string input = descending_records(2500);
  testing::Fault fault;
  fault.path_part = "SORTWORK.";
  testing::FaultEnv counting(fault);
  options_.env = &counting;
  ASSERT_TRUE(sort(input, initial_key_table()).ok());
  const std::string expected = dir_.read("sorted");
  const std::int64_t operations = counting.counted();
  ASSERT_GT(operations, 100);
  for (std::int64_t n = 0; n < operations; ++n) {
    fault.at = n;
    testing::FaultEnv env(fault);
    options_.env = &env;
    std::filesystem::remove(dir_ / "sorted");
    const SortResult result = sort(input, initial_key_table());
    ASSERT_TRUE(env.fired()) << n << ": " << result.reason;
    const std::string file = env.fired_path().string();
    SCOPED_TRACE(std::to_string(n) + ": " + testing::operation_name(env.fired_operation()) +
                 " of " + file);
    if (result.ok()) {
      // The file that could not be removed stays.
      EXPECT_EQ(env.fired_operation(), testing::Operation::kRemove);
      EXPECT_EQ(dir_.read("sorted"), expected);
      EXPECT_EQ(dir_.names(), (std::vector<std::string>{env.fired_path().filename().string(),
                                                        "input", "sorted"}));
      std::filesystem::remove(env.fired_path());
      continue;
    }
    EXPECT_NE(result.reason.find(file), std::string::npos) << result.reason;
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"});
  }
}

// More files than one merge may open: merged in passes, the order unchanged.
TEST_F(SortFileTest, MergePassesBeyondTheFanIn) {
  options_.max_run_records = 1;
  options_.merge_fan_in = 2;
  std::vector<std::pair<std::int64_t, std::int64_t>> merges;
  options_.merge_progress = [&merges](std::int64_t done, std::int64_t total) {
    merges.emplace_back(done, total);
  };
  const SortResult result = sort(crlf("k,0\nb\nk,2\na\nk,4\n"), key_table({{1, kChar, kAsc}}));
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(dir_.read("sorted"), crlf("a\nb\nk,4\nk,2\nk,0\n"));
  // Runs 4 3 | 2 1 | 0 into SORTWORK.5 and SORTWORK.6, then 5 6 | 0 into
  // SORTWORK.7, then 7 and 0... into the sorted file.
  EXPECT_EQ(merges.size(), 4u);
  EXPECT_EQ(merges.back().first, 3);
  EXPECT_EQ(merges.back().second, 4);
  const std::string& text = console_.text();
  EXPECT_NE(text.find("merge outfile=" + path("SORTWORK.5") + "\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("merge outfile=" + path("sorted") + "\n" + path("SORTWORK.7") +
                             " EOF\nmerge=5\n\nRECORDS=5\n\r4 WORKFILE USED\n\r"))
      << text;
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"input", "sorted"}));
}

TEST_F(SortFileTest, StopDuringTheMergeEndsItAndCleansUp) {
  std::atomic<bool> stop{false};
  options_.stop = &stop;
  options_.max_run_records = 1000;
  options_.merge_progress = [&stop](std::int64_t, std::int64_t) { stop = true; };
  const SortResult result = sort(descending_records(5000), initial_key_table());
  EXPECT_EQ(result.code, SortCode::kInterrupted);
  // The work files go, and so does the sorted file this call made.
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"input"});
}

}  // namespace
}  // namespace kelvorin

namespace kelvorin {
namespace {

// With workers, lines are keyed in chunks on the pool while the next are
// read: the sorted bytes, the counts, the console and the record a failure
// names are those of the reading on one thread, wherever the chunks fall.
TEST_F(SortFileTest, ChunksKeyedBesideTheReadingGiveTheOneThreadSort) {
  // Blanks to strip, CR LF and LF ends, a last line without its line feed;
  // line `short_line` holds one field where the keys need two.
  const auto input = [](int short_line) {
    std::string text;
    for (int i = 1; i <= 150'001; ++i) {
      const std::string key = "k" + std::to_string(i * 7919 % 977);
      text += i == short_line ? key : key + ", v" + std::to_string(i % 5000);
      if (i < 150'001) text += i % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
  };
  options_.max_run_records = 40'000;
  const KeyTable keys = key_table({{2, kChar, kAsc}, {1, kChar, kDesc}});
  for (const int short_line : {0, 1, 8192, 65'536, 65'537, 150'001}) {
    SCOPED_TRACE(short_line);
    const std::string text = input(short_line);
    options_.threads = 1;
    console_.clear();
    const SortResult alone = sort(text, keys);
    const SortCounts alone_counts = counts_;
    const std::string sorted = dir_.exists("sorted") ? dir_.read("sorted") : "";
    const std::string console = console_.text();
    if (short_line > 0) {
      EXPECT_EQ(alone.reason, "ERROR RECORD " + std::to_string(short_line) + " TOO SHORT");
    } else {
      EXPECT_TRUE(alone.ok()) << alone.reason;
      EXPECT_EQ(alone_counts.total_records, 150'001);
    }
    for (const std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
      SCOPED_TRACE(threads);
      options_.threads = threads;
      console_.clear();
      const SortResult result = sort(text, keys);
      EXPECT_EQ(result.code, alone.code);
      EXPECT_EQ(result.reason, alone.reason);
      EXPECT_EQ(counts_.total_records, alone_counts.total_records);
      EXPECT_TRUE((dir_.exists("sorted") ? dir_.read("sorted") : "") == sorted);
      EXPECT_EQ(console_.text(), console);
    }
  }
}

// RFC 4180 records for the chunked reading: key, a value that every fifth
// record quotes over 2 to 9 lines (CR LF or LF inside, quotes doubled, a
// quote inside an unquoted field), a short third field; now and then a
// quoted value longer than a chunk, so that chunks and blocks end inside
// quotes. Records end in LF or CR LF.
std::string rfc4180_records(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    std::string value = "v" + std::to_string(i % 5000);
    if (i % 5 == 0) {
      value = "\"";
      for (int line = 0; line < 2 + i % 8; ++line) {
        value += "l" + std::to_string(line) + (i % 2 == 0 ? "\r\n" : "\n");
      }
      value += "\"\"q\"\" " + std::to_string(i % 300) + "\"";
    } else if (i % 11 == 0) {
      value = " a\"b ";
    }
    if (i % 25'013 == 0) {
      value = "\"";
      for (int line = 0; line < 3000; ++line) value += std::string(99, 'x') + "\n";
      value += "\"";
    }
    text +=
        "k" + std::to_string(i * 7919 % 977) + "," + value + ",z" + (i % 3 == 0 ? "\r\n" : "\n");
  }
  return text;
}

// By RFC 4180 the chunks end where records do, whatever the quotes: the
// sorted bytes, counts, warnings, console and failures at 2 and 8 threads
// are those of one thread, which reads record by record.
TEST_F(SortFileTest, Rfc4180ChunksGiveTheOneThreadSort) {
  const std::string records = rfc4180_records(1, 150'000);  // 329,997 lines
  const std::string head = rfc4180_records(1, 70'000);      // 153,000 lines
  const std::string rest = rfc4180_records(70'001, 150'000);
  const std::string open =
      "cannot read input: the quoted field that begins in line 329998 has no "
      "closing quote";
  const std::string budget = " is longer than the memory budget of 1 MiB; raise -S";
  const struct {
    const char* what;
    std::string input;
    std::size_t budget;
    bool cut;  // the sorted output keeps fields 1 and 2 only
    std::string reason;
  } cases[] = {
      {"records over lines", records, 0, false, ""},
      {"cut to the kept fields, decided on the first records", records, 0, true, ""},
      {"the last record ends in its closing quote", records + "k5,\"a\nb\"", 0, false, ""},
      {"a quote left open at the end", records + "k5,\"open\nk6,1\nk7,\"\"\n", 0, false, open},
      {"a short record over lines", head + "\"short\nrecord\"\r\n" + rest, 0, false,
       "ERROR RECORD 153001 TOO SHORT"},
      {"a Ctrl-Z ends the input after a record", head + "\x1A" + rest, 0, false, ""},
      {"a Ctrl-Z inside quotes", records + "k1,\"a\n\x1A\",z\n" + rest, 0, false, open},
      {"a record over lines longer than the budget",
       records + "k1,\"" + std::string(600'000, 'y') + "\n" + std::string(600'000, 'y') + "\",z\n",
       std::size_t{1} << 20, false, "cannot read input: line 329998" + budget},
      {"a line longer than the budget",
       records + "k1,\"a\n" + std::string(1'200'000, 'y') + "\",z\n", std::size_t{1} << 20, false,
       "cannot read input: line 329999" + budget},
  };
  options_.max_run_records = 40'000;
  const KeyTable keys = key_table({{1, kChar, kAsc}, {2, kChar, kDesc}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    options_.memory_budget = c.budget;
    options_.kept_fields = c.cut ? FieldSelection{{1, 2}, 2} : FieldSelection{};
    options_.dialect.rfc4180 = true;
    const auto sort_rfc4180 = [&](std::size_t threads) {
      options_.threads = threads;
      console_.clear();
      dir_.write("input", c.input);
      TextReader reader(Env::real());
      reader.keep_carriage_returns(true);
      EXPECT_TRUE(reader.open(dir_ / "input"));
      SortedOutput sorted{nullptr, dir_ / "sorted"};
      EXPECT_TRUE(Env::real().create(dir_ / "sorted", CreateMode::kTruncate, sorted.file).ok());
      const SortResult result =
          sort_file(reader, "input", std::move(sorted), keys, counts_, options_);
      return std::vector<std::string>{std::to_string(static_cast<int>(result.code)),
                                      result.reason,
                                      std::to_string(counts_.total_records),
                                      std::to_string(counts_.workfile_count),
                                      ::testing::PrintToString(counts_.warnings),
                                      console_.text(),
                                      dir_.read("sorted")};
    };
    const std::vector<std::string> alone = sort_rfc4180(1);
    EXPECT_EQ(alone[1], c.reason);
    for (const std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
      SCOPED_TRACE(threads);
      const std::vector<std::string> chunked = sort_rfc4180(threads);
      // Under a budget set, one thread's batch has the memory of two: the
      // failure alone is compared.
      const std::size_t compared = c.budget > 0 ? 2 : alone.size();
      for (std::size_t i = 0; i < compared; ++i) {
        EXPECT_TRUE(chunked[i] == alone[i]) << i << ": " << chunked[i].substr(0, 300);
      }
    }
  }
}

// What a sort hands to a sink: its blocks as they come.
struct Blocks : RecordSink {
  void take(std::string& text, std::int64_t records) override {
    texts.push_back(text);
    counts.push_back(records);
  }
  std::vector<std::string> texts;
  std::vector<std::int64_t> counts;
};

// The records a block holds, as the record reader cuts them.
std::int64_t records_in(const TestDir& dir, const std::string& block, bool rfc4180) {
  dir.write("block", block);
  TextReader reader(Env::real());
  reader.keep_carriage_returns(rfc4180);
  EXPECT_TRUE(reader.open(dir / "block"));
  CsvDialect dialect;
  dialect.rfc4180 = rfc4180;
  RecordReader records(reader, dialect);
  std::int64_t count = 0;
  std::string_view record;
  while (records.read(record) == ReadStatus::kLine) ++count;
  return count;
}

// A sink gets the sorted file's bytes in blocks of whole records, each with
// its count, from every way a sort ends: one batch, one merge, a cut merge.
TEST_F(SortFileTest, ASinkTakesTheSortedRecordsInWholeBlocksWithTheirCounts) {
  std::string lines;
  for (int i = 1; i <= 120'000; ++i) {
    lines += "k" + std::to_string(i * 7919 % 977) + ",v" + std::to_string(i % 5000) + "\n";
  }
  const struct {
    const char* what;
    std::string input;
    bool rfc4180;
    std::int64_t run_records;
  } cases[] = {
      {"one batch", lines, false, 1'000'000},
      {"work files merged", lines, false, 9'000},
      {"records over lines merged", rfc4180_records(1, 60'000), true, 9'000},
  };
  const KeyTable keys = key_table({{1, kChar, kAsc}, {2, kChar, kDesc}});
  options_.sorted_line_end = LineEnd::kLf;
  options_.merge_range_bytes = 64 << 10;
  // As a job reads the input: by RFC 4180 with its carriage returns.
  const auto sort_into = [&](const std::string& input, SortedOutput sorted) {
    dir_.write("input", input);
    TextReader reader(Env::real());
    reader.keep_carriage_returns(options_.dialect.rfc4180);
    EXPECT_TRUE(reader.open(dir_ / "input"));
    return sort_file(reader, "input", std::move(sorted), keys, counts_, options_);
  };
  const auto sort_to_file = [&](const std::string& input) {
    SortedOutput sorted{nullptr, dir_ / "sorted"};
    EXPECT_TRUE(Env::real().create(dir_ / "sorted", CreateMode::kTruncate, sorted.file).ok());
    EXPECT_TRUE(sort_into(input, std::move(sorted)).ok());
    return dir_.read("sorted");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    options_.max_run_records = c.run_records;
    options_.dialect.rfc4180 = c.rfc4180;
    options_.threads = 1;
    const std::string file = sort_to_file(c.input);
    // Two workers merge on one thread, eight cut the merge into ranges.
    for (const std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
      SCOPED_TRACE(threads);
      options_.threads = threads;
      console_.clear();
      EXPECT_TRUE(sort_to_file(c.input) == file);
      const std::string console = console_.text();
      console_.clear();
      Blocks blocks;
      ASSERT_TRUE(sort_into(c.input, SortedOutput{nullptr, dir_ / "sorted", &blocks}).ok());
      EXPECT_EQ(console_.text(), console);
      std::string joined;
      std::int64_t handed = 0;
      for (std::size_t b = 0; b < blocks.texts.size(); ++b) {
        const std::string& text = blocks.texts[b];
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(blocks.counts[b], records_in(dir_, text, c.rfc4180)) << "block " << b;
        handed += blocks.counts[b];
        joined += text;
      }
      EXPECT_GT(blocks.texts.size(), 2u);
      EXPECT_EQ(handed, counts_.total_records);
      EXPECT_TRUE(joined == file) << joined.size() << " bytes against " << file.size();
    }
  }
}

}  // namespace
}  // namespace kelvorin
