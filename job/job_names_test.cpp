// Keys and items given by their names in the header line.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "job/job.h"
#include "testing/job_flows.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// A key by name, or by position when the name is empty.
struct Key {
  std::string name;
  // Counts from 1; request() takes 1 off for keyptr, so {"", 1} gives keyptr 0, while a key given
  // by name alone leaves -1 there.
  int position = 0;
  bool numeric = false;
  bool descending = false;
};

// Filled by position in the tables below, so the order of the fields matters: a case that sets
// rfc4180 has to spell out refusal, reason and header before it.
struct Case {
  const char* what;
  std::string input;
  std::vector<Key> keys;
  std::string items;
  std::string output;  // the output's bytes; empty for a refusal
  std::string refusal = {};
  // Compared exactly as well: a refusal case that leaves it out expects an event with an empty
  // reason.
  std::string reason = {};
  bool header = true;
  bool rfc4180 = false;
};

// The key east,1 occurs twice, apart from each other, so a right result needs both the sort and
// the totals: amount 10 + 3 = 13, the larger qty 9, a count of 2.
const std::string kSales =
    "region,month,amount,qty\n"
    "east,1,10,2\n"
    "west,2,5,7\n"
    "east,1,3,9\n"
    "east,2,1,1\n";

// The parameter is the job's thread count, which request() passes on.
class JobNamesTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  JobRequest request(const Case& c) const {
    JobRequest r;
    r.input_path = (dir_ / "in.csv").string();
    r.output_path = (dir_ / "out.csv").string();
    r.work_dir = dir_ / "work";
    r.threads = GetParam();
    r.header = c.header;
    r.dialect.rfc4180 = c.rfc4180;
    r.items_text = c.items;
    r.keys.keycount = static_cast<int>(c.keys.size());
    // The key tables are indexed without a check, so a case may have at most kMaxKeys keys.
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      r.key_names[k] = c.keys[k].name;
      r.keys.keyptr[k] = c.keys[k].position - 1;
      r.keys.attr[k] = c.keys[k].numeric ? KeyAttribute::kNumeric : KeyAttribute::kCharacter;
      r.keys.order[k] = c.keys[k].descending ? KeyOrder::kDescending : KeyOrder::kAscending;
    }
    return r;
  }
  // Every name below the test's directory.
  std::set<std::string> names() const {
    // Walks subfolders too, so that a file left inside the work folder shows up as "work/...".
    std::set<std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      result.insert(entry.path().lexically_relative(dir_.path()).string());
    }
    return result;
  }
  TestDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Threads, JobNamesTest, testing::kJobFlows, testing::flow_name);

TEST_P(JobNamesTest, NamesAreFoundInTheHeader) {
  // Written as escapes so that the bytes do not depend on this source file's encoding; the request
  // leaves the dialect's encoding at its default.
  const std::string cp932_header = "\x8C\xDA\x8B\x71,\x8B\xE0\x8A\x7A\n";  // 顧客,金額
  // Output columns are the keys in key order, then the items; an operation wraps the name, as in
  // max(qty), and a plain total keeps it. In the first case month is numeric and descending, so
  // east,2 comes before east,1.
  const Case cases[] = {
      {"keys and items by name, with attributes and operations",
       kSales,
       {{"region"}, {"month", 0, true, true}},
       "amount qty:max",
       "region,month,amount,max(qty)\r\n"
       "east,2,1.000000,1.000000\r\n"
       "east,1,13.000000,9.000000\r\n"
       "west,2,5.000000,7.000000\r\n"},
      {"names beside positions; a name of digits is a position",
       kSales,
       {{"2"}, {"", 1}},
       "3 qty:count",
       "month,region,amount,count(qty)\r\n"
       "1,east,13.000000,2\r\n"
       "2,east,1.000000,1\r\n"
       "2,west,5.000000,1\r\n"},
      {"the header's blanks are no part of its names",
       " region , amount \nb,1\na,2\n",
       {{"region"}},
       "amount",
       " region , amount \r\na,2.000000\r\nb,1.000000\r\n"},
      {"RFC 4180 names without their quotes",
       "\"unit price\",\"a,b\",\" b:c \"\n1,x,2\n",
       {{"a,b"}},
       "\"unit price\":max \" b:c \"",
       "\"a,b\",max(unit price), b:c \r\nx,1.000000,2.000000\r\n",
       "",
       "",
       true,
       true},
      {"CP932 names as bytes",
       cp932_header + "a,1\na,2\n",
       {{"\x8C\xDA\x8B\x71"}},
       "\x8B\xE0\x8A\x7A",
       cp932_header.substr(0, cp932_header.size() - 1) + "\r\na,3.000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("in.csv", c.input);
    // From the second case on the folder is already there; create_directory then returns false
    // without throwing.
    fs::create_directory(dir_ / "work");
    const JobOutcome outcome = run_job(request(c));
    EXPECT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
    EXPECT_EQ(dir_.read("out.csv"), c.output);
    // The directory is shared by all cases, so an output left here could be read as the next
    // case's result.
    fs::remove(dir_ / "out.csv");
  }
}

TEST_P(JobNamesTest, ANameNotFoundRefusesTheJobBeforeAnythingIsMade) {
  // In the case of a name and a position on one field, {"", 1} and "region" both come to field 1,
  // a clash that shows only once the name is looked up in the header.
  const Case cases[] = {
      {"an unknown item",
       kSales,
       {{"region"}},
       "amount price",
       "",
       "unknown column 'price'; the header has: region, month, amount, qty"},
      {"an unknown key, its case wrong",
       kSales,
       {{"", 1}, {"Month"}},
       "3",
       "",
       "unknown column 'Month'; the header has: region, month, amount, qty"},
      {"a name twice in the header",
       "a,b,a\n1,2,3\n",
       {{"a"}},
       "2",
       "",
       "column 'a' is in the header twice (fields 1 and 3); give its position"},
      {"a name and a position on one field",
       kSales,
       {{"", 1}, {"region"}},
       "3",
       "",
       "Key has already been asigned!",
       "key 2 'region' is field 1, as key 1 is"},
      {"no header line at all",
       "",
       {{"region"}},
       "3",
       "",
       "unknown column 'region'; the input has no header line"},
      {"a key name without a header",
       kSales,
       {{"region"}},
       "3",
       "",
       "ERROR KEY POSITION region",
       "'region' is no field position (1 to 100); a column name needs --header",
       false},
      {"an item name without a header",
       kSales,
       {{"", 1}},
       "3 qty",
       "",
       "ERROR ITEM POSITION qty",
       "'qty' is no field position (1 to 100); a column name needs --header",
       false},
      {"a name of digits beyond 100", kSales, {{"101"}}, "3", "", "ERROR KEY POSITION 101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("in.csv", c.input);
    fs::create_directory(dir_ / "work");
    const JobOutcome outcome = run_job(request(c));
    EXPECT_EQ(outcome.status, JobStatus::kRefused);
    // Ends the test when the count is wrong, since events[0] is read next; a refusal is the job's
    // one and only event.
    ASSERT_EQ(outcome.events.size(), 1u);
    EXPECT_EQ(outcome.events[0].kind, JobEventKind::kRefused);
    EXPECT_EQ(outcome.events[0].text, c.refusal);
    EXPECT_EQ(outcome.events[0].reason, c.reason);
    // No output, no temporary output, no work folder.
    EXPECT_EQ(names(), (std::set<std::string>{"in.csv", "work"}));
  }
}

}  // namespace
}  // namespace kelvorin
