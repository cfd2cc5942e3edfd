#include "job/job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "job/messages.h"
#include "testing/job_flows.h"
#include "testing/test_dir.h"

namespace kelvorin {

// Lets failing event comparisons show the events.
void PrintTo(const JobEvent& e, std::ostream* out) {
  *out << "{" << static_cast<int>(e.kind) << ", \"" << e.text << "\", \"" << e.reason << "\", "
       << static_cast<int>(e.sort_code) << ", " << static_cast<int>(e.compact_code) << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::TestDir;
using Events = std::vector<JobEvent>;
using Names = std::set<std::string>;

JobEvent event(JobEventKind kind, std::string_view text, std::string_view reason = "") {
  JobEvent e;
  e.kind = kind;
  e.text = std::string(text);
  e.reason = std::string(reason);
  return e;
}
JobEvent refused(std::string_view text, std::string_view reason = "") {
  return event(JobEventKind::kRefused, text, reason);
}
const JobEvent kSortStarted = event(JobEventKind::kSortStarted, "SORTING STARTED!");
const JobEvent kSortCompleted = event(JobEventKind::kSortCompleted, "SORT COMPLETED");
JobEvent sort_failed(SortCode code, std::string_view text, std::string_view reason) {
  JobEvent e = event(JobEventKind::kSortFailed, text, reason);
  e.sort_code = code;
  return e;
}
JobEvent compaction_failed(CompactCode code, std::string_view text, std::string_view reason) {
  JobEvent e = event(JobEventKind::kCompactionFailed, text, reason);
  e.compact_code = code;
  return e;
}

class JobTest : public ::testing::TestWithParam<std::size_t> {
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
  static void write_file(const fs::path& path, const std::string& bytes) {
    TestDir::write_path(path, bytes);
  }
  static std::string read_file(const fs::path& path) { return TestDir::read_path(path); }
  // Every name below the test's directory.
  Names names() const {
    Names result;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      result.insert(entry.path().lexically_relative(dir_.path()).string());
    }
    return result;
  }
  // The intermediate file a failed job keeps for a look, in its work folder.
  fs::path kept_intermediate() const {
    for (const auto& entry : fs::directory_iterator(work_)) {
      if (entry.path().filename().string().starts_with(".kelvorin-")) {
        return entry.path() / "KELVORIN.WK";
      }
    }
    return work_ / "no work folder";
  }

  TestDir dir_;
  fs::path work_;
  JobRequest request_;
};

// Every job test runs both flows: one step after the other, and streamed.
INSTANTIATE_TEST_SUITE_P(Threads, JobTest, testing::kJobFlows, testing::flow_name);

TEST_P(JobTest, SortsCompactsAndRemovesTheIntermediateFile) {
  write_file(dir_ / "in.csv",
             "b, 2, 10,x\r\n"
             "a,10,1.5,x\r\n"
             "a,9,2,x\n"
             "b,2,5,x\r\n"
             "a,10,0.25,x");
  request_.keys.keycount = 2;
  request_.keys.keyptr[1] = 1;
  request_.keys.attr[1] = KeyAttribute::kNumeric;
  request_.keys.order[1] = KeyOrder::kDescending;
  request_.items_text = "3 2";
  // Each event reaches the front end as it happens: the sort has started
  // before the output exists.
  Events seen;
  bool output_at_sort_start = true;
  request_.on_event = [&](const JobEvent& e) {
    if (e.kind == JobEventKind::kSortStarted) output_at_sort_start = fs::exists(dir_ / "out.csv");
    seen.push_back(e);
  };
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  JobEvent done = event(JobEventKind::kDone, "inrec=5 outrec=3");
  done.inrec = 5;
  done.outrec = 3;
  EXPECT_EQ(outcome.events,
            (Events{kSortStarted, kSortCompleted,
                    event(JobEventKind::kCompactionCompleted, "COMPACTION COMPLETED"), done}));
  EXPECT_EQ(seen, outcome.events);
  EXPECT_FALSE(output_at_sort_start);
  EXPECT_EQ(outcome.final_text(), "inrec=5 outrec=3");
  EXPECT_EQ(outcome.reason, "");
  EXPECT_EQ(outcome.inrec, 5);
  EXPECT_EQ(outcome.outrec, 3);
  EXPECT_EQ(outcome.total_records, 5);
  EXPECT_EQ(outcome.workfile_count, 0);
  EXPECT_EQ(read_file(dir_ / "out.csv"),
            "a,10,1.750000,20.000000\r\n"
            "a,9,2.000000,9.000000\r\n"
            "b,2,15.000000,4.000000\r\n");
  EXPECT_EQ(names(), (Names{"in.csv", "out.csv", "work"}));
}

// Fields the compaction never reads are left out of the streamed records; the
// groups and totals are those of the whole records: a quoted field, a key
// with a NUL byte or a CP932 character, fields past the last one read.
TEST_P(JobTest, FieldsTheCompactionDoesNotReadChangeNothing) {
  write_file(dir_ / "in.csv", std::string("a,x,K1,y,10,z,zz\n"
                                          "\"q,1\",x,K1,y,2.5\n"
                                          "b,,K0,,7\n"
                                          "e,f,\x83\x5c,g,1\n"
                                          "h,i,K\0,j,3\n",
                                          65));
  request_.keys.keyptr[0] = 2;
  request_.items_text = "5";
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(outcome.inrec, 5);
  EXPECT_EQ(outcome.outrec, 4);
  EXPECT_EQ(read_file(dir_ / "out.csv"), std::string("K\0,3.000000\r\n"
                                                     "K0,7.000000\r\n"
                                                     "K1,12.500000\r\n"
                                                     "\x83\x5c,1.000000\r\n",
                                                     53));
}

// The compaction gives up on the first group while the merge still has
// megabytes to stream: the merge runs to its end (nothing waits for a reader
// that has gone), and the job reports the compaction's failure after the
// sort's completion, leaving no file behind.
TEST_P(JobTest, ACompactionThatFailsEarlyDoesNotHoldUpTheMerge) {
  // About 15 MB: far more than the stream between them holds.
  std::string input = "a,1e308\na,1e308\n";
  const std::string padding(40, 'p');
  for (int i = 0; i < 300000; ++i) input += "k" + std::to_string(i) + ",1," + padding + "\n";
  write_file(dir_ / "in.csv", input);
  write_file(dir_ / "out.csv", "old\r\n");
  request_.memory_budget = 4096;  // spills, so the last merge streams
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  EXPECT_GT(outcome.workfile_count, 0);
  EXPECT_EQ(outcome.events,
            (Events{kSortStarted, kSortCompleted,
                    compaction_failed(
                        CompactCode::kOverflow, "Floating point overflow",
                        "total of field 2 overflows at " + request_.input_path + " line 1")}));
  EXPECT_EQ(read_file(dir_ / "out.csv"), "old\r\n");
  // One step after the other, the sorted records stay for a look.
  if (GetParam() == 1) fs::remove_all(kept_intermediate().parent_path());
  EXPECT_TRUE(fs::is_empty(work_));
}

TEST_P(JobTest, SpillsToWorkFilesEndToEnd) {
  // More than the least budget of 1 MiB holds, so the sort spills.
  std::string input;
  for (int i = 0; i < 60000; ++i) input += std::to_string((i * 7919) % 100) + ",1\n";
  write_file(dir_ / "in.csv", input);
  request_.keys.attr[0] = KeyAttribute::kNumeric;
  request_.memory_budget = 4096;
  std::vector<JobPhase> phases;
  request_.progress = [&phases](JobPhase phase, std::int64_t, std::int64_t) {
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  };
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(outcome.final_text(), "inrec=60000 outrec=100");
  EXPECT_GT(outcome.workfile_count, 0);
  std::string expected;
  for (int key = 0; key < 100; ++key) expected += std::to_string(key) + ",600.000000\r\n";
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected);
  EXPECT_TRUE(fs::is_empty(work_));
  // Too few records for a sorting report; the merges and the compaction report.
  EXPECT_EQ(phases, (std::vector<JobPhase>{JobPhase::kMerging, JobPhase::kCompacting}));
}

// Megabytes of work files: on many threads the last merge is cut into
// ranges that stream into the compaction in order.
TEST_P(JobTest, MegabytesOfWorkFilesEndToEnd) {
  std::string input;
  for (int i = 0; i < 400000; ++i) input += std::to_string(i * 7919LL % 1000) + ",1\n";
  write_file(dir_ / "in.csv", input);
  request_.keys.attr[0] = KeyAttribute::kNumeric;
  request_.memory_budget = 4096;
  const JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(outcome.final_text(), "inrec=400000 outrec=1000");
  std::string expected;
  for (int key = 0; key < 1000; ++key) expected += std::to_string(key) + ",400.000000\r\n";
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected);
  EXPECT_TRUE(fs::is_empty(work_));
}

// By RFC 4180, keys over two lines in more records than one sort's first
// check reads: the same groups on every flow, and a quote left open names
// its line in the file, the header counted.
TEST_P(JobTest, Rfc4180RecordsOverLinesEndToEnd) {
  std::string input = "\"the\nkey\",qty\n";
  std::int64_t totals[4] = {};  // "g\n0" to "g\n2", then "h"
  for (int i = 0; i < 100'000; ++i) {
    const bool plain = i % 4 == 3;
    input += plain ? "h,1" : "\"g\n" + std::to_string(i % 3) + "\",2";
    input += i % 5 == 0 ? "\r\n" : "\n";
    totals[plain ? 3 : i % 3] += plain ? 1 : 2;
  }
  write_file(dir_ / "in.csv", input);
  request_.header = true;
  request_.dialect.rfc4180 = true;
  JobOutcome outcome = run_job(request_);
  ASSERT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
  EXPECT_EQ(outcome.final_text(), "inrec=100000 outrec=4");
  std::string expected = "\"the\nkey\",qty\r\n";
  for (int g = 0; g < 3; ++g) {
    expected += "\"g\n" + std::to_string(g) + "\"," + std::to_string(totals[g]) + ".000000\r\n";
  }
  expected += "h," + std::to_string(totals[3]) + ".000000\r\n";
  EXPECT_EQ(read_file(dir_ / "out.csv"), expected);

  // Lines: 2 of the header, 175,000 of the records.
  write_file(dir_ / "in.csv", input + "h,\"open\n1\n");
  outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  EXPECT_EQ(outcome.reason,
            "cannot read " + request_.input_path +
                ": the quoted field that begins in line 175003 has no closing quote");
}

struct Refusal {
  const char* what;
  std::string input;   // empty: the fixture's in.csv
  std::string output;  // empty: the fixture's out.csv
  std::string items;
  int keycount;
  int keyptr;
  std::string text;
};

// Refused requests show one message box and touch nothing.
TEST_P(JobTest, RefusalsComeInOrderAndTouchNothing) {
  write_file(dir_ / "in.csv", "a,1\n");
  const std::string in = request_.input_path;
  const std::string work_file = (work_ / "KELVORIN.WK").string();
  const std::string same = std::string(messages::kSamePaths);
  const Refusal cases[] = {
      {"equal paths before items and keys", "", in, "", 0, 0, same},
      {"items before keys", "", "", "", 0, 0, "ERROR 0 ITEMS"},
      {"blanks only", "", "", "   ", 1, 0, "ERROR 0 ITEMS"},
      {"a bad item before keys", "", "", "2 0", 0, 0, "ERROR ITEM POSITION 0"},
      {"no key", "", "", "2", 0, 0, "ERROR 0 KEYS"},
      {"negative key count", "", "", "2", -1, 0, "ERROR 0 KEYS"},
      {"more than ten keys", "", "", "2", 11, 0, "ERROR KEY COUNT 11"},
      {"key position above 100", "", "", "2", 1, 100, "ERROR KEY POSITION 101"},
      {"key position below 1", "", "", "2", 1, -1, "ERROR KEY POSITION 0"},
      {"output is the intermediate file", "", work_file, "2", 1, 0,
       "input or output is a work file"},
      {"input is a sort work file", (work_ / "SORTWORK.3").string(), "", "2", 1, 0,
       "input or output is a work file"},
      {"output is the merge file by a path with dots", "",
       (work_ / ".." / "work" / "SORTWORK.MRG").string(), "2", 1, 0,
       "input or output is a work file"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    JobRequest request = request_;
    if (!c.input.empty()) request.input_path = c.input;
    if (!c.output.empty()) request.output_path = c.output;
    request.items_text = c.items;
    request.keys.keycount = c.keycount;
    request.keys.keyptr[0] = c.keyptr;
    const JobOutcome outcome = run_job(request);
    EXPECT_EQ(outcome.status, JobStatus::kRefused);
    EXPECT_EQ(outcome.events, Events{refused(c.text)});
    EXPECT_EQ(names(), (Names{"in.csv", "work"}));
  }
}

// The window's requests meet the same check of the delimiter as -t.
TEST_P(JobTest, ADelimiterThatCutsNumbersOrCanNeverCutIsRefused) {
  write_file(dir_ / "in.csv", "b--2-5\n");
  const struct {
    char delimiter;
    bool rfc4180;
    bool amounts;
    std::string text;
    std::string reason;
  } cases[] = {
      {'-', false, false, "invalid delimiter '-'",
       "a sign cannot be the delimiter: it is part of a number"},
      {'.', true, false, "invalid delimiter '.'",
       "a point cannot be the delimiter: it is part of a number"},
      {' ', false, false, "invalid delimiter ' '",
       "a blank cannot be the delimiter: blanks are removed before a line is cut (--rfc4180 "
       "keeps them)"},
      {'\\', false, true, "invalid delimiter '\\'",
       "with --amounts this byte cannot be the delimiter: it is part of money notation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JobRequest request = request_;
    request.dialect.delimiter = c.delimiter;
    request.dialect.rfc4180 = c.rfc4180;
    request.amounts = c.amounts;
    const JobOutcome outcome = run_job(request);
    EXPECT_EQ(outcome.status, JobStatus::kRefused);
    EXPECT_EQ(outcome.events, Events{refused(c.text, c.reason)});
    EXPECT_EQ(names(), (Names{"in.csv", "work"}));
  }
}

TEST_P(JobTest, TwoNamesOfOneFileAreRefused) {
  write_file(dir_ / "in.csv", "a,1\n");
  fs::create_symlink(dir_ / "in.csv", dir_ / "symlink.csv");
  fs::create_hard_link(dir_ / "in.csv", dir_ / "hardlink.csv");
  const fs::path relative = fs::relative(dir_ / "in.csv", fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  for (const fs::path& output : {dir_ / "symlink.csv", dir_ / "hardlink.csv", relative}) {
    SCOPED_TRACE(output.string());
    JobRequest request = request_;
    request.output_path = output.string();
    const JobOutcome outcome = run_job(request);
    EXPECT_EQ(outcome.status, JobStatus::kRefused);
    EXPECT_EQ(outcome.events, Events{refused(messages::kSamePaths)});
  }
  EXPECT_EQ(read_file(dir_ / "in.csv"), "a,1\n");
  EXPECT_EQ(names(), (Names{"in.csv", "symlink.csv", "hardlink.csv", "work"}));
}

TEST_P(JobTest, OtherNamesOfWorkFilesAreRefused) {
  write_file(dir_ / "in.csv", "a,1\n");
  // A leftover intermediate file, reached through a hard link elsewhere.
  write_file((work_ / "KELVORIN.WK"), "x,1\r\n");
  fs::create_hard_link((work_ / "KELVORIN.WK"), dir_ / "old.csv");
  // A link that does not resolve yet, but would create a work file.
  fs::create_symlink(work_ / "SORTWORK.0", dir_ / "dangling.csv");
  const Names before = names();
  for (const std::string name : {"old.csv", "dangling.csv"}) {
    SCOPED_TRACE(name);
    for (const bool as_input : {true, false}) {
      JobRequest request = request_;
      (as_input ? request.input_path : request.output_path) = (dir_ / name).string();
      const JobOutcome outcome = run_job(request);
      EXPECT_EQ(outcome.status, JobStatus::kRefused);
      EXPECT_EQ(outcome.events, Events{refused(messages::kWorkFilePath)});
    }
  }
  EXPECT_EQ(names(), before);
  EXPECT_EQ(read_file((work_ / "KELVORIN.WK")), "x,1\r\n");
}

TEST_P(JobTest, AnUnusableWorkDirectoryIsRefused) {
  write_file(dir_ / "in.csv", "a,1\n");
  write_file(dir_ / "plain", "");
  const struct {
    fs::path dir;
    std::string error;
  } cases[] = {{dir_ / "plain", "Not a directory"},
               {dir_ / "missing", "No such file or directory"}};
  for (const auto& c : cases) {
    request_.work_dir = c.dir;
    const JobOutcome outcome = run_job(request_);
    EXPECT_EQ(outcome.status, JobStatus::kRefused);
    const std::string reason = "cannot use work directory " + c.dir.string() + ": " + c.error;
    EXPECT_EQ(outcome.events, Events{refused("work directory cannot be used", reason)});
    EXPECT_EQ(outcome.reason, reason);
  }
  EXPECT_EQ(names(), (Names{"in.csv", "plain", "work"}));
}

TEST_P(JobTest, SortFailures) {
  JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  const std::string reason = "cannot open " + request_.input_path + ": No such file or directory";
  EXPECT_EQ(outcome.events, (Events{kSortStarted, sort_failed(SortCode::kInputNotOpened,
                                                              "input file open error", reason)}));
  EXPECT_EQ(outcome.reason, reason);
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));

  write_file(dir_ / "in.csv", "a,1\nb\n");
  request_.keys.keycount = 2;
  request_.keys.keyptr[1] = 1;
  outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kFailed);
  EXPECT_EQ(outcome.events, (Events{kSortStarted, sort_failed(SortCode::kRecordTooShort,
                                                              "Error occured in sort process",
                                                              "ERROR RECORD 2 TOO SHORT")}));
  EXPECT_EQ(outcome.reason, "ERROR RECORD 2 TOO SHORT");
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

// Run one step after the other (one thread), the job leaves the sorted file
// for a look after a failing compaction; streamed into the compaction there
// is no such file, and the failure reads the same.
TEST_P(JobTest, CompactionFailuresLeaveTheIntermediateFileWhenThereIsOne) {
  const struct {
    const char* what;
    std::string input;
    std::string output;  // empty: the fixture's out.csv
    CompactCode code;
    const char* text;
    std::string reason;
    std::string sorted;
    std::string items = "2";
  } cases[] = {
      {"short record", "b\na,1\n", "", CompactCode::kRecordTooShort,
       "Error occured in COMPACTION process",
       "record too short at " + request_.input_path + " line 1: 1 fields, 2 needed",
       "a,1\r\nb\r\n"},
      {"overflow", "k,1e308\nk,1e308\n", "", CompactCode::kOverflow, "Floating point overflow",
       "total of field 2 overflows at " + request_.input_path + " line 1",
       "k,1e308\r\nk,1e308\r\n"},
      // The stream carries only the fields the compaction reads; the record
      // at fault is still found in the input.
      {"overflow past fields the compaction does not read", "k,a,1e308,z\nk,b,1.5e308,z\n", "",
       CompactCode::kOverflow, "Floating point overflow",
       "total of field 3 overflows at " + request_.input_path + " line 2",
       "k,a,1e308,z\r\nk,b,1.5e308,z\r\n", "3"},
      {"infinities of opposite sign", "k,+INF\nk,-INF\n", "", CompactCode::kInvalidOperation,
       "Invalid floating point operation",
       "infinities of opposite sign in the total of field 2 at " + request_.input_path + " line 2",
       ""},
      {"output that cannot be written", "a,1\n", "/dev/full", CompactCode::kWriteFailed,
       "Error occured in COMPACTION process", "cannot write /dev/full: No space left on device",
       "a,1\r\n"},
  };
  const std::size_t threads = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + std::string(threads == 1 ? ", one step after the other" : ", streamed"));
    write_file(dir_ / "in.csv", c.input);
    JobRequest request = request_;
    if (!c.output.empty()) request.output_path = c.output;
    request.items_text = c.items;
    const JobOutcome outcome = run_job(request);
    EXPECT_EQ(outcome.status, JobStatus::kFailed);
    EXPECT_EQ(outcome.events,
              (Events{kSortStarted, kSortCompleted, compaction_failed(c.code, c.text, c.reason)}));
    EXPECT_EQ(outcome.reason, c.reason);
    if (threads > 1) {
      EXPECT_TRUE(fs::is_empty(work_));
      continue;
    }
    ASSERT_TRUE(fs::exists(kept_intermediate()));
    if (!c.sorted.empty()) {
      EXPECT_EQ(read_file(kept_intermediate()), c.sorted);
    }
    fs::remove_all(kept_intermediate().parent_path());
  }
}

TEST_P(JobTest, AStoppedJobRemovesItsFiles) {
  write_file(dir_ / "in.csv", "a,1\nb,2\n");
  const std::atomic<bool> stop{true};
  request_.stop = &stop;
  const JobOutcome outcome = run_job(request_);
  EXPECT_EQ(outcome.status, JobStatus::kInterrupted);
  EXPECT_EQ(outcome.final_text(), "interrupted");
  EXPECT_TRUE(fs::is_empty(work_));
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

}  // namespace
}  // namespace kelvorin
