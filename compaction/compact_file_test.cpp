/*
 * Runs compact_file over small sorted files written into a test directory and checks the result
 * code, the reason, the exact output bytes and the record counts. The fixture holds both paths and
 * the counts, and its helper passes them to the call under test. Most tests walk a table,
 * rewriting the sorted file for each row. Input lines end in a line feed while expected output
 * lines end in CR and line feed.
 */
#include "compaction/compact_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// Holds one sorted file, one output path and one set of counts per test. The counts survive from
// one pass to the next inside a test, so a test that must prove they were written, or left alone,
// first sets them to a value no pass gives.
class CompactFileTest : public ::testing::Test {
 protected:
  void write_sorted(const std::string& bytes) { TestDir::write_path(sorted_, bytes); }
  static std::string read_file(const fs::path& path) { return TestDir::read_path(path); }

  CompactResult compact(const std::vector<int>& keys, const std::vector<int>& items,
                        const CompactOptions& options = {}) {
    return compact_file(sorted_, output_, keys, items, counts_, options);
  }

  // Declared before the two paths because their initializers use it, and members are initialized
  // in declaration order.
  TestDir dir_;
  fs::path sorted_ = dir_ / "KELVORIN.WK";
  fs::path output_ = dir_ / "out.csv";
  CompactCounts counts_;
};

// One pass that must succeed; output is compared byte for byte, line ends included.
struct PassCase {
  const char* what;
  std::vector<int> keys;
  std::vector<int> items;
  std::string sorted;
  std::string output;
  std::int64_t inrec;
  std::int64_t outrec;
};

TEST_F(CompactFileTest, CompletePasses) {
  const std::string long_a = std::string(300, 'k') + "a";
  const std::string long_b = std::string(300, 'k') + "b";
  // A group ends as soon as the key text changes, so the keys 1, 1.0, 1 give three lines. Items
  // count as their leading number: abc, 12abc and the quoted 1,234 add 0 + 12 + 1 = 13. With key 1
  // and items 1 and 2 a record needs three fields although the highest position is 2, hence the
  // filler field in those rows.
  const PassCase cases[] = {
      {"one record", {1}, {2}, "a,5\n", "a,5.000000\r\n", 1, 1},
      {"all one group", {1}, {2}, "a,1\na,2\na,3.5\n", "a,6.500000\r\n", 3, 1},
      {"two keys, two items",
       {1, 2},
       {3, 4},
       "A,B,10,3.5\nA,B,2,0\nA,C,1,1\n",
       "A,B,12.000000,3.500000\r\nA,C,1.000000,1.000000\r\n",
       3,
       2},
      {"items in the order given", {1}, {3, 2}, "a,1,2\n", "a,2.000000,1.000000\r\n", 1, 1},
      {"key column also an item",
       {1},
       {1, 2},
       "2,1,-\n2,1,-\n3,1,-\n",  // the count test still wants three fields
       "2,4.000000,2.000000\r\n3,3.000000,1.000000\r\n",
       3,
       2},
      {"groups by text, 1 and 1.0 apart",
       {1},
       {2},
       "1,1\n1.0,2\n1,4\n",
       "1,1.000000\r\n1.0,2.000000\r\n1,4.000000\r\n",
       3,
       3},
      {"item texts without a number, with a number in front, quoted with a comma",
       {1},
       {2},
       "k,abc\nk,12abc\nk,\"1,234\"\n",
       "k,13.000000\r\n",
       3,
       1},
      {"an infinite value", {1}, {2}, "k,1e999\nk,5\n", "k,+INF\r\n", 2, 1},
      {"not-a-number and infinities go on",
       {1},
       {2},
       "k,-INF\nk,+NAN\nk,+INF\n",
       "k,+NAN\r\n",
       3,
       1},
      {"negative zeros keep their sign", {1}, {2}, "k,-0\nk,-0.0\n", "k,-0.000000\r\n", 2, 1},
      {"empty sorted file writes no line", {1}, {2}, "", "", 0, 0},
      {"last line without a line feed", {1}, {2}, "a,1\nb,2", "a,1.000000\r\nb,2.000000\r\n", 2, 2},
      {"a missing item field reads 0", {1}, {3}, "a,1,9\na,1\n", "a,9.000000\r\n", 2, 1},
      {"a missing key field reads empty, not an earlier record's field",
       {3},
       {1},
       "1,x,k\n2,y\n",
       "k,1.000000\r\n,2.000000\r\n",
       2,
       2},
      {"no key: one line of totals", {}, {2}, "a,1\nb,2\n", "3.000000\r\n", 2, 1},
      {"a quoted key keeps its comma", {1}, {2}, "\"x,y\",1\n", "x,y,1.000000\r\n", 1, 1},
      {"long keys compared in full",
       {1},
       {2},
       long_a + ",1\n" + long_a + ",1\n" + long_b + ",1\n",
       long_a + ",2.000000\r\n" + long_b + ",1.000000\r\n",
       3,
       2},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_sorted(c.sorted);
    counts_ = {};
    // With -1 beforehand, the 0 and 0 expected for the empty sorted file show that the pass itself
    // set the counts.
    counts_.inrec = counts_.outrec = -1;
    const CompactResult result = compact(c.keys, c.items);
    EXPECT_EQ(result.code, CompactCode::kOk) << result.reason;
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(read_file(output_), c.output);
    EXPECT_EQ(counts_.inrec, c.inrec);
    EXPECT_EQ(counts_.outrec, c.outrec);
  }
}

// Keys of every length up to 20 that differ in a single byte, wherever it is,
// are different groups; equal ones are one.
TEST_F(CompactFileTest, KeysDifferingInOneByteAnywhereAreApart) {
  // Going through each length and each place in it covers a difference in the first byte, in the
  // last byte and on both sides of an eight-byte boundary.
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      const std::string a(length, 'k');
      std::string b = a;
      b[at] = 'x';
      SCOPED_TRACE(b);
      // The last record returns to the first key, so four records must give three lines: a group
      // is compared with its neighbour only and is not reopened later.
      write_sorted(a + ",1\n" + a + ",1\n" + b + ",1\n" + a + ",1\n");
      ASSERT_EQ(compact({1}, {2}).code, CompactCode::kOk);
      ASSERT_EQ(read_file(output_),
                a + ",2.000000\r\n" + b + ",1.000000\r\n" + a + ",1.000000\r\n");
    }
  }
}

// One pass that must fail; inrec includes the record that caused the failure, and outrec counts
// only groups closed before it.
struct FailCase {
  const char* what;
  std::vector<int> keys;
  std::vector<int> items;
  std::string sorted;
  CompactCode code;
  std::string reason;
  std::string output;  // the completed groups' lines
  std::int64_t inrec;
  std::int64_t outrec;
};

TEST_F(CompactFileTest, StopsWithTheCompletedGroupsWritten) {
  // In the first row record 4 is short while the group of b is still open, so only the line of a
  // is written. In the row with 100 items, 150 commas make 151 fields, but splitting stops at 100
  // and one key plus 100 items need 101. In the overflow row 1e308 + 1e308 is past the largest
  // double, about 1.8e308.
  const FailCase cases[] = {
      {"short record",
       {1},
       {2},
       "a,1\na,2\nb,3\nc\nd,4\n",
       CompactCode::kRecordTooShort,
       "ERROR SORTED RECORD 4 TOO SHORT: 1 FIELDS, 2 NEEDED",
       "a,3.000000\r\n",
       4,
       1},
      {"short first record",
       {1},
       {2},
       "x\na,1\n",
       CompactCode::kRecordTooShort,
       "ERROR SORTED RECORD 1 TOO SHORT: 1 FIELDS, 2 NEEDED",
       "",
       1,
       0},
      {"empty line",
       {1},
       {2},
       "a,1\n\n",
       CompactCode::kRecordTooShort,
       "ERROR SORTED RECORD 2 TOO SHORT: 1 FIELDS, 2 NEEDED",
       "",
       2,
       0},
      {"more than 100 keys and items",
       {1},
       std::vector<int>(100, 2),
       std::string(150, ',') + "\n",
       CompactCode::kRecordTooShort,
       "ERROR SORTED RECORD 1 TOO SHORT: 100 FIELDS, 101 NEEDED",
       "",
       1,
       0},
      {"finite addition overflows",
       {1},
       {2},
       "a,1\nk,1e308\nk,1e308\n",
       CompactCode::kOverflow,
       "total of field 2 overflows at sorted record 3",
       "a,1.000000\r\n",
       3,
       1},
      {"infinities of opposite sign",
       {1},
       {2, 3},
       "k,1,+INF\nk,1,-INF\n",
       CompactCode::kInvalidOperation,
       "infinities of opposite sign in the total of field 3 at sorted record 2",
       "",
       2,
       0},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_sorted(c.sorted);
    // The counts are not reset between rows, so each failing pass has to set them afresh.
    const CompactResult result = compact(c.keys, c.items);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(read_file(output_), c.output);
    // Reading alone would not tell a missing file from an empty one as clearly, and several rows
    // expect an empty output that still exists.
    EXPECT_TRUE(fs::exists(output_));
    EXPECT_EQ(counts_.inrec, c.inrec);
    EXPECT_EQ(counts_.outrec, c.outrec);
  }
}

TEST_F(CompactFileTest, ARecordThatGoesBeforeTheOneReadBeforeItFailsTheRead) {
  // Field 1 character ascending, field 2 numeric descending, as the sort had them.
  KeyTable keys;
  keys.keycount = 2;
  // These are 0-based field indexes, whereas the positions given to compact are 1-based: 0 and 1
  // here are the fields 1 and 2 there.
  keys.keyptr = {0, 1};
  keys.attr[1] = KeyAttribute::kNumeric;
  keys.order[1] = KeyOrder::kDescending;
  struct Case {
    const char* what;
    std::string sorted;
    std::string reason;  // empty: in order
  };
  // Order follows the key kinds, while grouping follows the text: 1 and 1.0 are equal in order yet
  // form separate groups. The two 20-digit integers round to the same double, so neither comes
  // before the other. In the last row the byte 0xC3 must compare as unsigned; as a signed char it
  // would be negative and record 2 would already be reported instead of record 3.
  const Case cases[] = {
      {"in order, groups of several", "a,10,1\na,10,2\na,9,1\nb,1e1,1\nb,2,1\n", ""},
      {"equal numbers written apart are in order", "a,1,1\na,1.0,1\na,1,1\n", ""},
      {"numbers with leading zeros", "a,10,1\na,009,1\na,-1,1\n", ""},
      {"integers past a double's precision read equal",
       "a,12345678901234567890,1\na,12345678901234567891,1\n", ""},
      {"the second record first", "b,1,1\na,1,1\n", "record 2 is out of order"},
      {"numbers ascending", "a,9,1\na,10,1\n", "record 2 is out of order"},
      {"after a group of three", "a,5,1\na,5,1\na,5,1\na,6,1\n", "record 4 is out of order"},
      {"against the group just before", "a,10,1\na,9,1\na,9.5,1\n", "record 3 is out of order"},
      {"after a character key that changed", "a,1,1\nb,9,1\nb,10,1\n", "record 3 is out of order"},
      {"back to an earlier group", "a,5,1\nb,5,1\na,5,1\n", "record 3 is out of order"},
      {"a shorter key after a longer one", "ab,1,1\na,1,1\n", "record 2 is out of order"},
      {"long keys apart in their first eight bytes and after them",
       "abcdefgh9,1,1\nabcdefgi0,1,1\nabcdefgi00,1,1\nabcdefgi1,1,1\nabcdefgh,1,1\n",
       "record 5 is out of order"},
      {"bytes above 0x7F after ASCII", "z,1,1\n\xc3\xa9,1,1\nz,1,1\n", "record 3 is out of order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_sorted(c.sorted);
    CompactOptions options;
    options.order_keys = &keys;
    const CompactResult result = compact({1, 2}, {3}, options);
    // The row's reason is only the tail of the message; the path of the sorted file is put in
    // front of it below.
    if (c.reason.empty()) {
      EXPECT_TRUE(result.ok()) << result.reason;
    } else {
      EXPECT_EQ(result.code, CompactCode::kReadFailed);
      EXPECT_EQ(result.reason, "cannot read " + sorted_.string() + ": " + c.reason);
    }
  }
}

TEST_F(CompactFileTest, FilesThatCannotBeUsed) {
  counts_ = {};
  // No pass counts to -1, so finding it afterwards proves that a file that failed to open left the
  // counts untouched.
  counts_.inrec = counts_.outrec = -1;
  CompactResult result = compact({1}, {2});
  EXPECT_EQ(result.code, CompactCode::kSortedNotOpened);
  EXPECT_EQ(result.reason, "cannot open " + sorted_.string() + ": No such file or directory");
  // The sorted file is opened first, so its absence must not leave an empty output behind.
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_EQ(counts_.inrec, -1);

  write_sorted("a,1\n");
  // The directory is never made, so the sorted file opens and creating the output is what fails.
  output_ = dir_ / "missing" / "out.csv";
  result = compact({1}, {2});
  EXPECT_EQ(result.code, CompactCode::kOutputNotCreated);
  EXPECT_EQ(result.reason, "cannot create " + output_.string() + ": No such file or directory");
  EXPECT_EQ(counts_.inrec, -1);

  // On Linux this device opens normally and refuses the data with "no space left", which reaches
  // the write failure without filling a disk.
  output_ = "/dev/full";
  result = compact({1}, {2});
  EXPECT_EQ(result.code, CompactCode::kWriteFailed);
  EXPECT_EQ(result.reason, "cannot write /dev/full: No space left on device");
  EXPECT_EQ(read_file(sorted_), "a,1\n") << "the sorted file is never changed";
}

TEST_F(CompactFileTest, FirstLineComesBeforeTheGroups) {
  CompactOptions options;
  // The line feed given here comes out as CR and line feed, like the ends of the group lines.
  options.first_line = "name,qty\n";
  write_sorted("a,1\na,2\n");
  ASSERT_EQ(compact({1}, {2}, options).code, CompactCode::kOk);
  EXPECT_EQ(read_file(output_), "name,qty\r\na,3.000000\r\n");
  EXPECT_EQ(counts_.outrec, 1) << "the first line is no group";

  // Without any record there is no group, but the first line is still written.
  write_sorted("");
  ASSERT_EQ(compact({1}, {2}, options).code, CompactCode::kOk);
  EXPECT_EQ(read_file(output_), "name,qty\r\n");
}

TEST_F(CompactFileTest, PositionsOutsideTheFieldTableAreRefusedBeforeAnyFile) {
  write_sorted("a,1\n");
  // The row with items 2 and 0 puts a valid position before the bad one, so checking only the
  // first item would not be enough.
  const struct {
    std::vector<int> keys;
    std::vector<int> items;
    std::string reason;
  } cases[] = {
      {{1}, {}, "no item column"},
      {{1}, {2, 0}, "item position 0 outside 1 to 100"},
      {{1}, {101}, "item position 101 outside 1 to 100"},
      {{-1}, {2}, "key position -1 outside 1 to 100"},
  };
  for (const auto& c : cases) {
    const CompactResult result = compact(c.keys, c.items);
    EXPECT_EQ(result.code, CompactCode::kBadPositions);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_FALSE(fs::exists(output_));
  }
}

TEST_F(CompactFileTest, StopFlagAndProgress) {
  write_sorted("a,1\nb,2\n");
  std::vector<std::int64_t> reported;
  CompactOptions options;
  options.progress = [&reported](std::int64_t records) { reported.push_back(records); };
  ASSERT_EQ(compact({1}, {2}, options).code, CompactCode::kOk);
  // Two records give a single report carrying the final count, not one report per record.
  EXPECT_EQ(reported, std::vector<std::int64_t>{2});

  // The flag is set before the pass starts, and it must be seen before a record is counted: inrec
  // drops from the 2 of the previous pass to 0.
  const std::atomic<bool> stop{true};
  options.stop = &stop;
  const CompactResult result = compact({1}, {2}, options);
  EXPECT_EQ(result.code, CompactCode::kInterrupted);
  EXPECT_EQ(result.reason, "interrupted");
  EXPECT_EQ(counts_.inrec, 0);
}

}  // namespace
}  // namespace kelvorin
