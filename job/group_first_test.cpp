/*
 * Runs the same job on small CSV inputs with one thread, then with two and eight, and compares the
 * results. The one-thread run is the reference: its outcome and output bytes must come back
 * unchanged from the others. Whether a run grouped its records while reading is learned only from
 * the text "GROUPED AS READ" on its console. The inputs form a table of cases that share one
 * folder, so a run first clears away the output of the run before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job/job.h"
#include "records/files/console.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// What one run leaves to compare. The output stays empty when the job wrote no file, so two runs
// that both fail without one still compare equal here, and the outcome has to tell the rest.
struct Ran {
  JobOutcome outcome;
  std::string output;
  std::string console;
};

// Jobs whose keys repeat, so that from two threads on they may be grouped as
// the input is read: every one must give the one-thread job's bytes, result,
// reason and notes, grouped where it can be, sorted where it cannot.
class GroupFirstTest : public ::testing::Test {
 protected:
  Ran run(JobRequest request, std::size_t threads) {
    // The request is a copy, so the paths, thread count and console set here do not reach the
    // caller, who passes the same request again for the next thread count.
    request.input_path = (dir_ / "in.csv").string();
    request.output_path = (dir_ / "out.csv").string();
    // A work folder of its own: a failed one-thread job keeps its
    // intermediate file there.
    const fs::path work = dir_ / ("work" + std::to_string(runs_++));
    fs::create_directory(work);
    request.work_dir = work;
    request.threads = threads;
    StringConsole console;
    request.console = &console;
    // Without this, a job that fails before writing would be credited with the file of the
    // previous run.
    fs::remove(dir_ / "out.csv");
    Ran ran{run_job(request), "", ""};
    if (fs::exists(dir_ / "out.csv")) ran.output = dir_.read("out.csv");
    ran.console = console.text();
    return ran;
  }

  TestDir dir_;
  // Counts across all cases of a test, since they share one fixture: the folders are work0, work1,
  // work2 and so on, three to a case.
  int runs_ = 0;
};

// Builds a key table from pairs of a 1-based field number and its attribute, first key first. The
// table holds 0-based fields: {{2, kNum}, {1, kChar}} gives keyptr[0] = 1 and keyptr[1] = 0. A key
// without an entry in `orders` keeps the order that initial_key_table gave it.
KeyTable keys(std::vector<std::pair<int, KeyAttribute>> fields, std::vector<KeyOrder> orders = {}) {
  KeyTable table = initial_key_table();
  table.keycount = static_cast<int>(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    table.keyptr[k] = fields[k].first - 1;
    table.attr[k] = fields[k].second;
    if (k < orders.size()) table.order[k] = orders[k];
  }
  return table;
}

// Many records over few keys: the first ones repeat enough to be grouped.
std::string repeated(const std::vector<std::string>& lines, int times) {
  std::string text;
  // The whole list is repeated, not each line in turn, so equal keys lie scattered: six lines
  // taken 50 times make 300 records in which the same six follow one another again and again. Each
  // line gets its own line feed, and a "\r" at the end of a line therefore makes a CR LF ending.
  for (int t = 0; t < times; ++t) {
    for (const std::string& line : lines) text += line + "\n";
  }
  return text;
}

TEST_F(GroupFirstTest, GroupedJobsGiveTheOneThreadJobsBytes) {
  constexpr auto kChar = KeyAttribute::kCharacter;
  constexpr auto kNum = KeyAttribute::kNumeric;
  struct Case {
    const char* what;
    std::string input;
    KeyTable keys;
    std::string items;
    // Expected alike for two and for eight threads; the one-thread run must never report grouping.
    bool grouped;  // from two threads on
    bool rfc4180 = false;
    bool header = false;
    KeyPart part{};
    bool amounts = false;
    bool strict = false;
    bool exact = false;
  };
  // The rows are filled by position, so one that sets a late member spells out the defaults before
  // it. In the first row the order matters because a double near 1e16 cannot hold a step of 1:
  // 1e16 + 1 - 1e16 gives 0, while 1e16 - 1e16 + 1 gives 1. Adding up partial sums in another
  // order could thus change the output bytes.
  const std::vector<Case> cases = {
      // Sums whose bytes depend on the order of their additions.
      {"order of additions", repeated({"b,1e16", "a,0.1", "b,1", "a,0.2", "b,-1e16", "a,0.3"}, 50),
       keys({{1, kChar}}), "2", true},
      {"descending numeric then character keys",
       repeated({"x,3,1.5", "y,10,2.25", "x,3,0.125", "y,2,7", "x,10,1"}, 40),
       keys({{2, kNum}, {1, kChar}}, {KeyOrder::kDescending, KeyOrder::kAscending}), "3", true},
      // Keys equal in order with texts apart stay apart, in the sort's order.
      {"equal numbers written apart",
       repeated({"1,1", "01,2", "1,4", "1.0,8", "2,16", "01,32"}, 30), keys({{1, kNum}}), "2",
       true},
      {"items that are not wholly numbers", repeated({"a,x1", "b,2", "a,", "b,3y", "a,4"}, 40),
       keys({{1, kChar}}), "2", true},
      {"a record without the item field", repeated({"a,1", "b", "a,2"}, 40), keys({{1, kChar}}),
       "2", false},
      {"two items, a missing key field reads empty", repeated({"a,1,2", "b,3,4", "a,5,6"}, 40),
       keys({{1, kChar}, {4, kChar}}), "2 3", false},
      {"RFC 4180 quoted keys over lines",
       repeated({"\"a,b\",1", "\"c\r\nd\",2\r", "\"a,b\",3", "\"q\"\"x\",4"}, 40),
       keys({{1, kChar}}), "2", true, true},
      {"a header names the columns", "key,amount\n" + repeated({"b,1", "a,2", "b,3"}, 40),
       keys({{1, kChar}}), "2", true, false, true},
      {"a part of the key's field", repeated({"2024-01-05,1", "2024-02-01,2", "2024-01-30,4"}, 40),
       keys({{1, kChar}}), "2", true, false, false, KeyPart{1, 7}},
      // Every reading but exact decimals is grouped too.
      {"counts, least, most and means", repeated({"b,2.5", "a,-1", "b,x7", "a,4", "b,1e3"}, 40),
       keys({{1, kChar}}), "2:count 2:min 2:max 2:mean 2", true},
      {"money notation", repeated({"b,\"$1,200.50\"", "a,(30)", "b,12", "a,\\5"}, 40),
       keys({{1, kChar}}), "2", true, true, false, KeyPart{}, true},
      {"whole numbers only", repeated({"b,1", "a,2.5", "b,-3"}, 40), keys({{1, kChar}}), "2", true,
       false, false, KeyPart{}, false, true},
      {"whole numbers only, and one is not", repeated({"b,1", "a,2.5", "b,-3"}, 40) + "a,2x\n",
       keys({{1, kChar}}), "2", false, false, false, KeyPart{}, false, true},
      {"exact decimals, their means, least and most",
       repeated({"b,0.1", "a,1e-18", "b,0.2", "a,123456789012345678901.5", "b,-0.3"}, 40),
       keys({{1, kChar}}), "2 2:mean 2:min 2:max", true, false, false, KeyPart{}, false, false,
       true},
      {"an exact total past the capacity", repeated({"b,6e23", "a,1", "b,6e23"}, 40),
       keys({{1, kChar}}), "2", false, false, false, KeyPart{}, false, false, true},
      {"keys that rarely repeat are sorted",
       [] {
         std::string text;
         // 3001 is prime and does not divide 7919, so the 3000 values of i give 3000 different
         // keys, out of order: 0, 1917, 833 and so on. No key repeats, which leaves nothing to
         // group.
         for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919 % 3001) + ",1\n";
         return text;
       }(),
       keys({{1, kNum}}), "2", false},
      {"a total that overflows is the sort's failure", repeated({"k,1e308", "j,1", "k,1e308"}, 20),
       keys({{1, kChar}}), "2", false},
      // Kept whole by the sort (cutting the third field saves too little),
      // the record is still found in the input.
      {"a total that overflows in a record with a field not read",
       [] {
         std::string text;
         // 70000 records with a key each, then two more for k5. Its third field adds up to 1 +
         // 1e308 + 1e308, past the largest double of about 1.8e308. The "y" in field 2 is neither
         // key nor item.
         for (int i = 0; i < 70000; ++i) text += "k" + std::to_string(i) + ",y,1,2\n";
         return text + "k5,y,1e308,1\nk5,y,1e308,1\n";
       }(),
       keys({{1, kChar}}), "3 4", false},
      {"a record too short for its keys", repeated({"a,b,1", "a", "a,b,2"}, 20),
       keys({{1, kChar}, {2, kChar}}), "3", false},
      {"bytes after a Ctrl-Z",
       repeated({"a,1", "b,2", "a,3"}, 40) + "\x1a"
                                             "b,9\n",
       keys({{1, kChar}}), "2", false},
      {"a quote that never closes", repeated({"a,1", "b,2"}, 40) + "\"a,3\n", keys({{1, kChar}}),
       "2", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("in.csv", c.input);
    JobRequest request;
    request.keys = c.keys;
    // Only the first key takes the part; further keys keep what the table was made with.
    request.keys.part[0] = c.part;
    request.items_text = c.items;
    request.dialect.rfc4180 = c.rfc4180;
    request.header = c.header;
    request.amounts = c.amounts;
    request.strict = c.strict;
    request.exact = c.exact;
    // The input file is written once per case and read by all three runs, so a difference can come
    // only from the thread count.
    const Ran one = run(request, 1);
    EXPECT_EQ(one.console.find("GROUPED AS READ"), std::string::npos);
    for (const std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
      SCOPED_TRACE(threads);
      const Ran many = run(request, threads);
      EXPECT_EQ(many.outcome.status, one.outcome.status);
      EXPECT_EQ(many.outcome.reason, one.outcome.reason);
      EXPECT_EQ(many.outcome.final_text(), one.outcome.final_text());
      EXPECT_EQ(many.outcome.warnings, one.outcome.warnings);
      // An ASSERT, unlike the checks around it, because back() on an empty list is undefined. It
      // leaves the test at once, so the cases after it do not run.
      ASSERT_FALSE(many.outcome.events.empty());
      EXPECT_EQ(many.outcome.events.back().warnings, one.outcome.events.back().warnings);
      EXPECT_EQ(many.outcome.inrec, one.outcome.inrec);
      EXPECT_EQ(many.output, one.output);
      // Checked in both directions: a job that sorts where it could group fails here, and so does
      // one that groups where it must sort, even if their bytes are right.
      EXPECT_EQ(many.console.find("GROUPED AS READ") != std::string::npos, c.grouped)
          << many.console;
    }
  }
}

}  // namespace
}  // namespace kelvorin
