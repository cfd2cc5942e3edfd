// Keys that are a part of their field: totals per month from a date.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job/job.h"
#include "testing/job_flows.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// A key by name, or by position when the name is empty, with its part.
struct Key {
  std::string name;
  // 1-based. It stays 0 for a key by name, which request() turns into a keyptr of -1; check_keys
  // looks at the name first, so that -1 is not judged as a position.
  int position = 0;
  // First and last character, 1-based and both included: {6, 7} of 2026/09/26 is 09. Left out, the
  // whole field is the key, as with C01 and C02 in the first case.
  KeyPart part = {};
  bool numeric = false;
  bool descending = false;
};

// Header and dialect come last with defaults, so a case that needs neither ends at its expected
// output.
struct Case {
  const char* what;
  std::string input;
  std::vector<Key> keys;
  std::string items;
  std::string output;
  bool header = false;
  CsvDialect dialect = {};
};

// 伝票日付,得意先コード,金額 in CP932.
const std::string kCp932Header =
    "\x93\x60\x95\x5B\x93\xFA\x95\x74,\x93\xBE\x88\xD3\x90\xE6\x83\x52\x81\x5B\x83\x68,"
    "\x8B\xE0\x8A\x7A";

class KeyPartJobTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  JobRequest request(const Case& c) const {
    JobRequest r;
    r.input_path = (dir_ / "in.csv").string();
    r.output_path = (dir_ / "out.csv").string();
    r.work_dir = dir_.path();
    r.threads = GetParam();
    // The grouping cases hold only three to six records; without this limit one run could take a
    // whole input and no part would pass through a merge.
    r.max_run_records = 2;  // runs of two records: work files and their merge
    r.header = c.header;
    r.dialect = c.dialect;
    r.items_text = c.items;
    r.keys.keycount = static_cast<int>(c.keys.size());
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      r.key_names[k] = c.keys[k].name;
      r.keys.keyptr[k] = c.keys[k].position - 1;
      r.keys.part[k] = c.keys[k].part;
      r.keys.attr[k] = c.keys[k].numeric ? KeyAttribute::kNumeric : KeyAttribute::kCharacter;
      r.keys.order[k] = c.keys[k].descending ? KeyOrder::kDescending : KeyOrder::kAscending;
    }
    return r;
  }
  TestDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Threads, KeyPartJobTest, testing::kJobFlows, testing::flow_name);

TEST_P(KeyPartJobTest, ThePartGroupsSortsAndIsWritten) {
  CsvDialect rfc;
  rfc.rfc4180 = true;
  CsvDialect utf8;
  utf8.encoding = TextEncoding::kUtf8;
  // The totals follow from the part. In the first case characters 1 to 7 of the date leave the
  // month, so C01 has 5 + 7 = 12 for 2026/08 and 20 + 3 = 23 for 2026/09. In the fourth, 2026/9/1
  // and 2026/9/3 have eight characters, so 9 to 10 is empty and they join the empty field: 1 + 2 +
  // 8 = 11. In the last, the eight characters are twelve bytes.
  const Case cases[] = {
      {"per-month subtotal of a CP932 export, the date's column by name",
       kCp932Header + "\n"
                      "2026/09/26,C02,100\n"
                      "2026/08/31,C01,5\n"
                      "2026/09/01,C01,20\n"
                      "2026/09/30,C02,1\n"
                      "2026/08/01,C01,7\n"
                      "2026/09/02,C01,3\n",
       {{"\x93\x60\x95\x5B\x93\xFA\x95\x74", 0, {1, 7}}, {"", 2}},
       "\x8B\xE0\x8A\x7A",
       kCp932Header + "\r\n"
                      "2026/08,C01,12.000000\r\n"
                      "2026/09,C01,23.000000\r\n"
                      "2026/09,C02,101.000000\r\n",
       true},
      // Sorted by whole dates 2025/10 would come before 2026/09.
      // Field 2 is never read: the streamed records go without it.
      {"the part sorts, not the field: months of two years",
       "2026/09/26,x,1\n2025/10/01,y,2\n2026/09/01,x,4\n2025/10/15,y,8\n2026/10/03,z,16\n",
       {{"", 1, {6, 7}}},
       "3",
       "09,5.000000\r\n10,26.000000\r\n"},
      {"a numeric part, descending: years newest first",
       "2025/12/31,1\n999/01/01,2\n2026/01/05,4\n2025/01/01,8\n",
       {{"", 1, {1, 4}, true, true}},
       "2",
       "2026,4.000000\r\n2025,9.000000\r\n999/,2.000000\r\n"},
      {"past the field's end and an empty field are one empty text",
       "2026/9/1,1\n,2\n2026/09/26,4\n2026/9/3,8\n",
       {{"", 1, {9, 10}}},
       "2",
       ",11.000000\r\n26,4.000000\r\n"},
      {"RFC 4180: the part of the unquoted text, quoted again when it needs it",
       "\"a,b,c\",1\n\"a,b\"\"\",2\n\"a,bc\",4\n\"a\"\"b\",8\n",
       {{"", 1, {1, 3}}},
       "2",
       "\"a\"\"b\",8.000000\r\n\"a,b\",7.000000\r\n",
       false,
       rfc},
      {"UTF-8 characters",
       "2026\xE5\xB9\xB4"
       "09\xE6\x9C\x88"
       "26\xE6\x97\xA5,1\n"
       "2026\xE5\xB9\xB4"
       "09\xE6\x9C\x88"
       "01\xE6\x97\xA5,2\n"
       "2026\xE5\xB9\xB4"
       "10\xE6\x9C\x88"
       "01\xE6\x97\xA5,4\n",
       {{"", 1, {1, 8}}},
       "2",
       "2026\xE5\xB9\xB4"
       "09\xE6\x9C\x88,3.000000\r\n"
       "2026\xE5\xB9\xB4"
       "10\xE6\x9C\x88,4.000000\r\n",
       false,
       utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("in.csv", c.input);
    const JobOutcome outcome = run_job(request(c));
    EXPECT_EQ(outcome.status, JobStatus::kDone) << outcome.reason;
    EXPECT_EQ(dir_.read("out.csv"), c.output);
    // Without this, a later case whose job writes nothing would be compared with this case's
    // output. Removing a file that does not exist is no error, so a failed case does not end the
    // loop here.
    fs::remove(dir_ / "out.csv");
  }
}

// A part the front ends would never give is refused before anything is made.
TEST_P(KeyPartJobTest, AnImpossiblePartIsRefused) {
  dir_.write("in.csv", "2026/09/26,1\n");
  // The part begins at 8 and ends at 3. The case's input and output stay empty because request()
  // reads neither.
  const JobOutcome outcome = run_job(request({"", "", {{"", 1, {8, 3}}}, "2", ""}));
  EXPECT_EQ(outcome.status, JobStatus::kRefused);
  EXPECT_EQ(outcome.final_text(), "ERROR KEY POSITION 1.8-3");
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

}  // namespace
}  // namespace kelvorin
