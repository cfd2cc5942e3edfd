// With --header, keys and items named by the header line's fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/compressed_fixtures.h"

namespace kelvorin::testing {
namespace {

// The two east rows of month 1 fold into one group: amount 10 + 3 = 13, and the largest qty, 9,
// stands in the later of them. The expected outputs below rest on these figures, so a changed row
// changes several cases.
const std::string kSales =
    "region,month,amount,qty\r\n"
    "east,1,10,2\r\n"
    "west,2,5,7\r\n"
    "east,1,3,9\r\n"
    "east,2,1,1\r\n";

// One command line with what it must give. The refusal cases leave output empty, and that test
// never compares it; err is compared as a whole text, so each case has to spell out the full
// message.
struct Case {
  const char* what;
  std::vector<std::string> options;
  std::string input;
  std::string output;  // out.csv's bytes
  std::string err;
  // Stands last with a default, so the cases that read in.csv can leave it out of their braces.
  bool from_stdin = false;
};

class CliNamesTest : public CliTest {
 protected:
  // Runs the case's options on in.csv, or on the standard input, into out.csv.
  RunResult run_case(const Case& c) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.from_stdin ? "-" : "in.csv", "out.csv"});
    // Written only for the cases that read a file, so a refused case on the standard input must
    // leave its folder empty.
    if (!c.from_stdin) dir_.write("in.csv", c.input);
    return c.from_stdin ? run(args, ChildSetup::fed(c.input)) : run(args);
  }
};

TEST_F(CliNamesTest, ColumnsByName) {
  // 顧客,金額 in CP932; 顧客 ends in 71, 金額 in 7A.
  const std::string cp932_customer = "\x8C\xDA\x8B\x71";
  const std::string cp932_amount = "\x8B\xE0\x8A\x7A";
  // In the first case regions ascend while months descend within them, so east's month 2 comes
  // before its month 1. In the RFC 4180 case x has the values 1 and 4 in "unit price" and twice 1
  // in n, which gives min 1 and sum 2; the order d puts y first.
  const Case cases[] = {
      {"keys with attributes, items with operations",
       {"--header", "-k", "region", "-k", "month:n:d", "-i", "amount qty:max"},
       kSales,
       "region,month,amount,max(qty)\r\n"
       "east,2,1.000000,1.000000\r\n"
       "east,1,13.000000,9.000000\r\n"
       "west,2,5.000000,7.000000\r\n",
       ""},
      {"a name of digits is a position",
       {"--header", "-k", "2", "-i", "qty:count 3"},
       kSales,
       "month,count(qty),amount\r\n1,2,13.000000\r\n2,2,6.000000\r\n",
       ""},
      {"RFC 4180: names without their quotes, typed quoted when they hold a blank or colon",
       {"--rfc4180", "--header", "-k", "\"a:b\":c:d", "-i", "\"unit price\":min n"},
       "\"unit price\",\"a:b\",n\r\n1,x,1\r\n4,x,1\r\n2,y,1\r\n",
       "a:b,min(unit price),n\r\ny,2.000000,1.000000\r\nx,1.000000,2.000000\r\n",
       ""},
      {"CP932 names as bytes",
       {"--header", "-k", cp932_customer, "-i", cp932_amount},
       cp932_customer + "," + cp932_amount + "\r\nb,1\r\na,2\r\nb,3\r\n",
       cp932_customer + "," + cp932_amount + "\r\na,2.000000\r\nb,4.000000\r\n",
       ""},
      {"the standard input",
       {"--header", "-k", "region", "-i", "qty"},
       kSales,
       "region,qty\r\neast,12.000000\r\nwest,7.000000\r\n",
       "",
       true},
      {"a gzip stream on the standard input",
       {"--header", "-k", "region", "-i", "qty"},
       gzip(kSales),
       "region,qty\r\neast,12.000000\r\nwest,7.000000\r\n",
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_case(c);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir_.read("out.csv"), c.output);
    // Without this, a case that wrote nothing could pass on the bytes of the case before it.
    // Removing in.csv after a case on the standard input does nothing, since a missing file is no
    // error for remove.
    std::filesystem::remove(dir_ / "out.csv");
    std::filesystem::remove(dir_ / "in.csv");
  }
}

TEST_F(CliNamesTest, AColumnNameThatCannotBeFoundEndsTheJobBeforeAnythingIsMade) {
  const std::string unknown =
      "unknown column 'price'; the header has: region, month, amount, qty\n";
  // Long enough to reach both limits in the messages: f101 is the first name past field 100, and
  // an unknown name lists 20 fields and counts the other 100000 - 20 = 99980.
  std::string wide = "f1";  // a header of 100,000 fields, f1 to f100000
  for (int i = 2; i <= 100'000; ++i) wide += ",f" + std::to_string(i);
  wide += "\r\n1,2\r\n";
  // Names that fail against the header come first, then keys that meet on one field, then names
  // given without --header. The case of a name and a position on one field expects two lines, the
  // one with a name given twice just the second of them.
  const Case cases[] = {
      {"an item", {"--header", "-k", "region", "-i", "amount price"}, kSales, "", unknown},
      {"a key", {"--header", "-k", "price:n", "-i", "3"}, kSales, "", unknown},
      {"on the standard input",
       {"--header", "-k", "region", "-i", "price"},
       kSales,
       "",
       unknown,
       true},
      {"an empty name shows as \"\"",
       {"--header", "-i", "x"},
       "a,,b\r\n",
       "",
       "unknown column 'x'; the header has: a, \"\", b\n"},
      {"control bytes of a name escaped, CP932 kept",
       {"--header", "-i", "x"},
       "\x1b]0;PWNED\a,\x8C\xDA\x8B\x71\r\n",
       "",
       "unknown column 'x'; the header has: \\x1b]0;PWNED\\x07, \x8C\xDA\x8B\x71\n"},
      {"a name past the limit of fields",
       {"--header", "-i", "f101"},
       wide,
       "",
       "column 'f101' is field 101 of the header, past the limit of 100 fields\n"},
      {"a name nowhere in a header past the limit",
       {"--header", "-i", "x"},
       wide,
       "",
       "unknown column 'x'; the header has: f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, "
       "f13, f14, f15, f16, f17, f18, f19, f20, ... (99980 more; fields past 100 cannot be "
       "used)\n"},
      {"a name twice in the header",
       {"--header", "-k", "a", "-i", "2"},
       "a,b,a\r\n1,2,3\r\n",
       "",
       "column 'a' is in the header twice (fields 1 and 3); give its position\n"},
      {"a name and a position on one field",
       {"--header", "-k", "1", "-k", "region", "-i", "3"},
       kSales,
       "",
       "key 2 'region' is field 1, as key 1 is\nKey has already been asigned!\n"},
      {"one name twice",
       {"--header", "-k", "region", "-k", "region", "-i", "3"},
       kSales,
       "",
       "Key has already been asigned!\n"},
      {"a key name without --header",
       {"-k", "region", "-i", "3"},
       kSales,
       "",
       "'region' is no field position (1 to 100); a column name needs --header\n"
       "ERROR KEY POSITION region\n"},
      {"an item name without --header",
       {"-i", "amount:max"},
       kSales,
       "",
       "'amount' is no field position (1 to 100); a column name needs --header\n"
       "ERROR ITEM POSITION amount:max\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_case(c);
    // The status for a job refused before sorting, as against 1 for a sort that failed.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // No output, no temporary output, no work folder.
    EXPECT_EQ(files(), c.from_stdin ? Names{} : Names{"in.csv"});
    // The next case may read the standard input and then expects no file at all, so in.csv must
    // not stay behind.
    std::filesystem::remove(dir_ / "in.csv");
  }
}

}  // namespace
}  // namespace kelvorin::testing
