// The compaction cut into pieces on a pool gives the one pass's bytes,
// counts and failures, whatever the workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compaction/compact_file.h"
#include "records/files/text_file.h"
#include "records/task_pool.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

struct Outcome {
  CompactResult result;
  CompactCounts counts;
  std::string output;
};

Outcome run(const TestDir& dir, const std::vector<int>& keys, const std::vector<int>& items,
            CompactOptions options, std::size_t workers) {
  TaskPool pool(Env::real(), workers);
  if (workers > 0) options.pool = &pool;
  Outcome outcome;
  outcome.result =
      compact_file(dir / "sorted", dir / "out.csv", keys, items, outcome.counts, options);
  outcome.output = TestDir::read_path(dir / "out.csv");
  return outcome;
}

// Where each record of `sorted` ends: at a line feed, by RFC 4180 only one
// outside quotes (the tables' records quote no quotes).
std::vector<std::size_t> record_ends(const std::string& sorted, bool rfc4180) {
  std::vector<std::size_t> ends;
  bool quoted = false;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (rfc4180 && sorted[i] == '"') quoted = !quoted;
    if (sorted[i] == '\n' && !quoted) ends.push_back(i + 1);
  }
  if (!sorted.empty() && (ends.empty() || ends.back() != sorted.size()))
    ends.push_back(sorted.size());
  return ends;
}

// The same records handed to a CompactStream whole, in blocks of 1 to
// `most` records of changing sizes, as a sort's merge hands them.
Outcome run_stream(const TestDir& dir, const std::string& sorted, const std::vector<int>& keys,
                   const std::vector<int>& items, CompactOptions options, std::size_t workers,
                   std::size_t most) {
  TaskPool pool(Env::real(), workers);
  if (workers > 0) options.pool = &pool;
  Outcome outcome;
  TextWriter writer(Env::real());
  EXPECT_TRUE(writer.create(dir / "out.csv"));
  CompactStream stream(writer, dir / "sorted", dir / "out.csv", keys, items, outcome.counts,
                       options);
  const std::vector<std::size_t> ends = record_ends(sorted, options.dialect.rfc4180);
  std::size_t begin = 0;
  std::size_t size = 1;
  for (std::size_t r = 0; r < ends.size();) {
    const std::size_t n = std::min(size, ends.size() - r);
    std::string block = sorted.substr(begin, ends[r + n - 1] - begin);
    stream.take(block, static_cast<std::int64_t>(n));
    begin = ends[r + n - 1];
    r += n;
    size = size * 7 % most + 1;
  }
  outcome.result = stream.finish();
  outcome.output = TestDir::read_path(dir / "out.csv");
  return outcome;
}

void expect_same(const Outcome& got, const Outcome& alone) {
  EXPECT_EQ(got.result.code, alone.result.code);
  EXPECT_EQ(got.result.reason, alone.result.reason);
  EXPECT_EQ(got.counts.inrec, alone.counts.inrec);
  EXPECT_EQ(got.counts.outrec, alone.counts.outrec);
  EXPECT_EQ(got.counts.not_numbers, alone.counts.not_numbers);
  EXPECT_EQ(got.counts.first_not_number_field, alone.counts.first_not_number_field);
  EXPECT_EQ(got.counts.first_not_number, alone.counts.first_not_number);
  EXPECT_EQ(got.counts.failed_record, alone.counts.failed_record);
  EXPECT_EQ(got.counts.failure_what, alone.counts.failure_what);
  EXPECT_TRUE(got.output == alone.output)
      << "outputs of " << got.output.size() << " and " << alone.output.size() << " bytes";
}

// Groups of 1 to 7 records with keys long enough that the stream makes many
// pieces; `items` gives each record's items by its number, "" a record of
// its key alone.
std::string groups(int records, const std::function<std::string(int)>& items) {
  std::string text;
  int group = 0;
  for (int i = 0; i < records; ++i) {
    if (i % 7 == 0 || i % 5 == 0) ++group;
    const std::string its = items(i);
    text += "customer-" + std::to_string(1000000 + group) + (its.empty() ? "" : ",x," + its) + "\n";
  }
  return text;
}

// `count` groups of equal size, each running over several pieces: a piece
// ends anywhere, mid-group as well.
std::string few_groups(int records, int count, const std::function<std::string(int)>& items) {
  std::string text;
  for (int i = 0; i < records; ++i) {
    const std::string its = items(i);
    text +=
        "g" + std::to_string(10 + i / (records / count)) + (its.empty() ? "" : ",x," + its) + "\n";
  }
  return text;
}

TEST(CompactPiecesTest, PiecesGiveTheOnePassesBytesCountsAndFailures) {
  TestDir dir;
  const std::string one_group(9 << 20, 'k');  // past the largest piece
  struct Case {
    const char* what;
    std::string sorted;
    std::vector<int> items;
    TotalsOptions totals;
    std::string reason = "";  // the one pass's failure, "" for none
    std::vector<KeyPart> parts = {};
    bool rfc4180 = false;
  };
  TotalsOptions exact;
  exact.exact = true;
  TotalsOptions figures;  // every reading other than sums, over groups of many pieces
  figures.operations = {ItemOperation::kSum, ItemOperation::kMin, ItemOperation::kMax,
                        ItemOperation::kMean, ItemOperation::kCount};
  TotalsOptions exact_figures = figures;
  exact_figures.exact = true;
  TotalsOptions strict;
  strict.strict = true;
  const auto fraction = [](int i) { return std::to_string(i % 89) + "." + std::to_string(i % 7); };
  const Case cases[] = {
      {"many groups",
       groups(120000, [](int i) { return std::to_string(i % 97) + ".25"; }),
       {3},
       {}},
      {"items not wholly numbers, first in a later piece",
       groups(120000, [](int i) { return i == 90001 ? "12x" : (i == 100000 ? "q" : "1"); }),
       {3},
       {}},
      {"a short record in a later piece",
       groups(120000, [](int i) { return i == 80000 ? "" : "1,2"; }),
       {3, 4},
       {},
       "ERROR SORTED RECORD 80001 TOO SHORT: 1 FIELDS, 3 NEEDED"},
      {"an overflow in a later piece",
       groups(120000, [](int i) { return i >= 70000 && i < 70002 ? "1e308" : "1"; }),
       {3},
       {},
       "total of field 3 overflows at sorted record 70002"},
      {"exact totals",
       groups(60000, [](int i) { return "0.1" + std::to_string(i % 3); }),
       {3},
       exact},
      {"one group larger than a piece may be",
       "a,x,1\n" +
           [&] {
             std::string text;
             while (text.size() < one_group.size()) text += "b,x,0.5\n";
             return text;
           }() +
           "c,x,2\n",
       {3},
       {}},
      {"an empty stream", "", {3}, {}},
      // Double sums of fractions depend on the order of the additions: a
      // group over many pieces is added up in the stream's order.
      {"fractions in groups over many pieces", few_groups(300000, 3, fraction), {3}, {}},
      {"min, max, mean and count over many pieces",
       few_groups(200000, 4,
                  [&](int i) {
                    const std::string f = fraction(i);
                    return f + "," + std::to_string(1000 - i % 1999) + "," + f + "," + f + "," + f;
                  }),
       {3, 4, 5, 6, 7},
       figures},
      {"exact min, max, mean and count over many pieces",
       few_groups(200000, 4,
                  [&](int i) {
                    const std::string f = fraction(i);
                    return f + ",-" + f + "," + f + "," + f + "," + f;
                  }),
       {3, 4, 5, 6, 7},
       exact_figures},
      {"the first item not wholly a number within a group over pieces",
       few_groups(200000, 2,
                  [](int i) { return i == 170001 ? "7y" : (i == 190000 ? "z" : "1.5"); }),
       {3},
       {}},
      {"an overflow within a group over pieces",
       few_groups(200000, 2, [](int i) { return i >= 150000 && i < 150002 ? "1e308" : "2.5"; }),
       {3},
       {},
       "total of field 3 overflows at sorted record 150002"},
      {"a short record within a group over pieces",
       few_groups(200000, 2, [](int i) { return i == 160000 ? "" : "1,2"; }),
       {3, 4},
       {},
       "ERROR SORTED RECORD 160001 TOO SHORT: 1 FIELDS, 3 NEEDED"},
      // The one pass adds the first item before it reads the next.
      {"an overflow, then an item refused, in one record within a group over pieces",
       few_groups(
           200000, 2,
           [](int i) { return i == 149999 ? "1e308,1,1" : (i == 150000 ? "1e308,1,q" : "1,1,1"); }),
       {3, 4, 5},
       strict,
       "total of field 3 overflows at sorted record 150001"},
      {"exact totals beyond capacity within a group over pieces",
       few_groups(200000, 2,
                  [](int i) {
                    return i == 150000 || i == 150001 ? std::string(24, '9') : std::string("0.5");
                  }),
       {3},
       exact,
       "total of field 3 beyond the exact capacity (24 integer digits, 18 decimals) at "
       "sorted record 150001"},
      // Groups of a key's part: a piece must not end between two records of
      // one year whose dates differ.
      {"a key's part",
       [] {
         std::string text;
         for (int i = 0; i < 60000; ++i) {
           text += std::to_string(2001 + i / 20000) + "/" + std::to_string(10 + i % 3) + "/" +
                   std::to_string(10 + i % 17) + ",x,1\n";
         }
         return text;
       }(),
       {3},
       {},
       "",
       {KeyPart{1, 4}}},
      // Records over several lines are handed over one at a time.
      {"RFC 4180 records over lines in groups over many pieces",
       few_groups(
           150000, 3,
           [&](int i) { return fraction(i) + (i % 1000 == 0 ? ",\"two\nlines\"" : ",\"one\""); }),
       {3},
       {},
       "",
       {},
       true},
      // A record's own last CR goes with its CR LF, as the record reader drops it.
      {"RFC 4180 records ending in CR LF",
       few_groups(40000, 4,
                  [&](int i) { return fraction(i) + (i % 3 == 0 ? ",\"a\r\nb\"\r" : ",c\r"); }),
       {3},
       {},
       "",
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir::write_path(dir / "sorted", c.sorted);
    CompactOptions options;
    options.totals = c.totals;
    options.key_parts = c.parts;
    options.dialect.rfc4180 = c.rfc4180;
    const Outcome alone = run(dir, {1}, c.items, options, 0);
    EXPECT_EQ(alone.result.reason, c.reason);
    for (const std::size_t workers : {std::size_t{2}, std::size_t{3}, std::size_t{8}}) {
      SCOPED_TRACE(workers);
      expect_same(run(dir, {1}, c.items, options, workers), alone);
    }
    // Handed over in blocks: small ones, and blocks of thousands of records.
    for (const auto& [workers, most] :
         {std::pair<std::size_t, std::size_t>{0, 3000}, {2, 40}, {8, 3000}}) {
      SCOPED_TRACE("stream on " + std::to_string(workers) + " workers");
      expect_same(run_stream(dir, c.sorted, {1}, c.items, options, workers, most), alone);
    }
  }
}

// The cases above must fail where they say: a table that failed nowhere
// would compare nothing.
TEST(CompactPiecesTest, TheFailuresComeWhereTheRecordsAre) {
  TestDir dir;
  TestDir::write_path(dir / "sorted",
                      groups(120000, [](int i) { return i == 80000 ? "" : "1,2"; }));
  const Outcome short_record = run(dir, {1}, {3, 4}, {}, 8);
  EXPECT_EQ(short_record.result.code, CompactCode::kRecordTooShort);
  EXPECT_EQ(short_record.result.reason, "ERROR SORTED RECORD 80001 TOO SHORT: 1 FIELDS, 3 NEEDED");
}

}  // namespace
}  // namespace kelvorin
