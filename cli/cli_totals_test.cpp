// --exact, --amounts, --strict, operations per item, the warning about items
// that are not wholly numbers, a byte order mark, and the input line in the
// reasons of failures about a record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace kelvorin::testing {
namespace {

// What out.csv holds before each run of the table below. Finding it unchanged afterwards shows
// that a failed job neither truncated nor partly filled its output file.
constexpr const char* kOld = "old\r\n";

// Each row is one whole run whose numbers can be followed by hand. Near 1234567890123.45 doubles
// lie 1/4096 apart, so adding 0.01 gives .459961 where --exact gives .460000. Exact values round
// half to even at six decimals: 0.0000005 becomes 0.000000, 0.0000015 becomes 0.000002. In the
// exact row of operations, the mean of A is 0.00001 / 4 = 0.0000025, shown as 0.000002, and that
// of B is -0.9999965 / 2 = -0.49999825, shown as -0.499998.
TEST_F(CliTest, TotalsOptionsOnExactBytes) {
  const struct {
    const char* what;
    // The output has one total per entry of -i, in the order given. "2 2:max 2:count" is content
    // with records of two fields because the operations reuse column 2, while the plain 2 given
    // twice in "2 2:min 2" raises the need to three.
    std::vector<std::string> options;
    // With --amounts "1,234" and "2,000" add up to 3234; without it "1,234" counts as 1 and (5) as
    // 0. Under --strict an empty field passes as 0: 1 + 0 - 25 + 2 = -22.
    std::string input;
    // 0 when the totals were written, even with a warning; 1 when a record or a total stopped the
    // job; 2 when the command itself is refused, as for 2:median.
    int exit_code;
    std::string output;  // kOld: left as it was
    // The summary, on standard output because the data goes to a file; a failed run prints none. A
    // header is not counted in inrec or outrec, but it does count in the line numbers of messages.
    std::string out;
    std::string err;
  } cases[] = {
      {"sums of doubles by default",
       {"-i", "2"},
       "A,1234567890123.45\nA,0.01\n",
       0,
       "A,1234567890123.459961\r\n",
       "inrec=2 outrec=1\n",
       ""},
      {"--exact",
       {"--exact", "-i", "2"},
       "A,1234567890123.45\nA,0.01\n",
       0,
       "A,1234567890123.460000\r\n",
       "inrec=2 outrec=1\n",
       ""},
      {"--exact rounds half to even and keeps the sign",
       {"--exact", "-i", "2"},
       "A,0.1\nA,0.2\nB,0.0000005\nC,0.0000015\nD,-0.0000005\nE,1e3\n",
       0,
       "A,0.300000\r\nB,0.000000\r\nC,0.000002\r\nD,-0.000000\r\nE,1000.000000\r\n",
       "inrec=6 outrec=5\n",
       ""},
      {"--exact: an item beyond the capacity",
       {"--exact", "-i", "2"},
       "A,1\nA,1e30\n",
       1,
       kOld,
       "",
       "beyond the exact capacity (24 integer digits, 18 decimals) at in.csv line 2 field 2 "
       "'1e30'\nError occured in COMPACTION process\n"},
      {"--exact: no exact infinity",
       {"--exact", "-i", "2"},
       "A,1\nB,-INF\n",
       1,
       kOld,
       "",
       "no exact value at in.csv line 2 field 2 '-INF'\nError occured in COMPACTION process\n"},
      {"--exact: a total beyond the capacity",
       {"--exact", "-i", "2"},
       "B,1\nA,999999999999999999999999\nA,1\n",
       1,
       kOld,
       "",
       "total of field 2 beyond the exact capacity (24 integer digits, 18 decimals) at in.csv "
       "line 3\nError occured in COMPACTION process\n"},
      {"--amounts in UTF-8",
       {"--amounts", "-i", "2"},
       "A,\"1,234\"\nA,\"2,000\"\nB,\"\xC2\xA5"
       "1,000\"\nB,\xE2\x96\xB2"
       "100\nB,(50)\n"
       "B,\xEF\xBC\x91\xEF\xBC\x92\n",
       0,
       "A,3234.000000\r\nB,862.000000\r\n",
       "inrec=6 outrec=2\n",
       ""},
      {"--amounts in CP932 with --exact",
       {"--amounts", "--exact", "-i", "2"},
       "A,\"\\1,000\"\nA,\x81\xA2"
       "100\nA,100-\nA,\x82\x50\x81\x44\x82\x54\n",
       0,
       "A,801.500000\r\n",
       "inrec=4 outrec=1\n",
       ""},
      {"without --amounts money counts as its leading number or 0",
       {"-i", "2"},
       "A,\"1,234\"\nA,(5)\n",
       0,
       "A,1.000000\r\n",
       "inrec=2 outrec=1\n",
       "2 item fields were not wholly numbers and counted as their leading number or 0 "
       "(first: in.csv line 1 field 2 '1,234')\n"},
      {"the warning names the first in input order, the header counted",
       {"--header", "-k", "1", "-i", "3 2"},
       "k,a,b\nz,1,12abc\na,x,1\na,,2\n",
       0,
       "k,b,a\r\na,3.000000,0.000000\r\nz,12.000000,1.000000\r\n",
       "inrec=3 outrec=2\n",
       "2 item fields were not wholly numbers and counted as their leading number or 0 "
       "(first: in.csv line 2 field 3 '12abc')\n"},
      {"one such field",
       {"-i", "2"},
       "A,1\nA, 2x\n",
       0,
       "A,3.000000\r\n",
       "inrec=2 outrec=1\n",
       "1 item field was not wholly a number and counted as its leading number or 0 "
       "(first: in.csv line 2 field 2 '2x')\n"},
      {"--strict passes numbers, empty fields and signs",
       {"--strict", "-i", "2"},
       "A,1\nA,\nA,-2.5e1\nA,+2\n",
       0,
       "A,-22.000000\r\n",
       "inrec=4 outrec=1\n",
       ""},
      {"--strict: a number beyond the double range",
       {"--strict", "-i", "2"},
       "A,1\nA,1e309\n",
       1,
       kOld,
       "",
       "not a finite number at in.csv line 2 field 2 '1e309'\n"
       "Error occured in COMPACTION process\n"},
      {"--strict: an infinity or not-a-number word, also for max",
       {"--strict", "-i", "2:max"},
       "B,-NAN\nA,+INF\n",
       1,
       kOld,
       "",
       "not a finite number at in.csv line 1 field 2 '-NAN'\n"
       "Error occured in COMPACTION process\n"},
      {"--strict: the first line in input order",
       {"--strict", "--header", "-i", "2"},
       "k,v\nz,1\nz,2\na,12abc\nb,x\n",
       1,
       kOld,
       "",
       "not wholly a number at in.csv line 4 field 2 '12abc'\n"
       "Error occured in COMPACTION process\n"},
      {"--strict cuts the text at 40 bytes",
       {"--strict", "-i", "2"},
       "A," + std::string(50, 'x') + "\n",
       1,
       kOld,
       "",
       "not wholly a number at in.csv line 1 field 2 '" + std::string(40, 'x') +
           "'\nError occured in COMPACTION process\n"},
      {"a short record names its input line",
       {"-i", "2 3"},
       "A,1,2\nA,1\n",
       1,
       kOld,
       "",
       "record too short at in.csv line 2: 2 fields, 3 needed\n"
       "Error occured in COMPACTION process\n"},
      {"operations on a column that is an item already need no field of their own",
       {"--header", "-k", "1", "-i", "2 2:max 2:count"},
       "customer,amount\nA,3\nA,4\nB,1\n",
       0,
       "customer,amount,max(amount),count(amount)\r\n"
       "A,7.000000,4.000000,2\r\nB,1.000000,1.000000,1\r\n",
       "inrec=3 outrec=2\n",
       ""},
      {"a column summed twice needs two fields, as it always has",
       {"-i", "2 2:min 2"},
       "A,1,x\nA,1\n",
       1,
       kOld,
       "",
       "record too short at in.csv line 2: 2 fields, 3 needed\n"
       "Error occured in COMPACTION process\n"},
      {"without --strict a field past the count reads as 0",
       {"-k", "1", "-i", "4"},
       "a,1,2,3\nb,1\n",
       0,
       "a,3.000000\r\nb,0.000000\r\n",
       "inrec=2 outrec=2\n",
       ""},
      {"--strict: a record without a field the job reads",
       {"--strict", "-k", "1", "-i", "4"},
       "a,1,2,3\nb,1\n",
       1,
       kOld,
       "",
       "record too short at in.csv line 2: 2 fields, 4 needed\n"
       "Error occured in COMPACTION process\n"},
      {"--strict: a key field the record lacks",
       {"--strict", "-k", "3", "-i", "1"},
       "1,a,x\n2,b\n",
       1,
       kOld,
       "",
       "record too short at in.csv line 2: 2 fields, 3 needed\n"
       "Error occured in COMPACTION process\n"},
      {"operations",
       {"--header", "-i", "2 2:min 2:max 2:mean 2:count"},
       "k,amount,c,d,e,f\nA,1,,,,\nA,4,,,,\nA,2,,,,\nB,-1.5,,,,\n",
       0,
       "k,amount,min(amount),max(amount),mean(amount),count(amount)\r\n"
       "A,7.000000,1.000000,4.000000,2.333333,3\r\n"
       "B,-1.500000,-1.500000,-1.500000,-1.500000,1\r\n",
       "inrec=4 outrec=2\n",
       ""},
      {"operations, exact",
       {"--exact", "-i", "2:mean 2:max 2:sum 2:min"},
       "A,0.0000025,,,\nA,0.0000025,,,\nA,0.0000025,,,\nA,0.0000025,,,\nB,0.0000035,,,\n"
       "B,-1,,,\n",
       0,
       "A,0.000002,0.000002,0.000010,0.000002\r\n"
       "B,-0.499998,0.000004,-0.999996,-1.000000\r\n",
       "inrec=6 outrec=2\n",
       ""},
      {"a byte order mark",
       {"-i", "2"},
       "\xEF\xBB\xBF"
       "A,1\nA,2\n",
       0,
       "\xEF\xBB\xBF"
       "A,3.000000\r\n",
       "inrec=2 outrec=1\n",
       ""},
      {"a byte order mark before a header",
       {"--header", "-i", "2"},
       "\xEF\xBB\xBFkey,qty\nA,1\n",
       0,
       "\xEF\xBB\xBFkey,qty\r\nA,1.000000\r\n",
       "inrec=1 outrec=1\n",
       ""},
      {"a byte order mark only at the very start",
       {"-i", "2"},
       "A,1\n\xEF\xBB\xBF"
       "A,2\n",
       0,
       "A,1.000000\r\n\xEF\xBB\xBF"
       "A,2.000000\r\n",
       "inrec=2 outrec=2\n",
       ""},
      {"an operation that does not exist",
       {"-i", "2:median"},
       "A,1\n",
       2,
       kOld,
       "",
       "ERROR ITEM POSITION 2:median\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("in.csv", c.input);
    // Written again for each row, since a successful row before this one has replaced it with
    // totals.
    dir_.write("out.csv", kOld);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.csv", "out.csv"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Byte for byte: the output lines end in CR LF although the input lines of these rows end in
    // LF.
    EXPECT_EQ(dir_.read("out.csv"), c.output);
  }
}

// The items of a stream cannot be read again: the warning names the field
// by its place in the sorted records.
TEST_F(CliTest, TheWarningOfAStream) {
  const RunResult r = run({"-i", "2", "-", "out.csv"}, ChildSetup::fed("B,1x\nA,2y\n"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "2 item fields were not wholly numbers and counted as their leading number or 0 "
            "(first: in sorted order field 2 '2y')\n");
  // Both fields still count, as 2 and 1; the warning changes neither the totals nor the exit code.
  EXPECT_EQ(dir_.read("out.csv"), "A,2.000000\r\nB,1.000000\r\n");
}

// The README's account of the default totals and of the reading of numbers,
// end to end: 19 significant digits, the exponent form from 1e40, infinities,
// no hexadecimal, infinities only signed and in upper case, a tab skipped.
TEST_F(CliTest, TotalsAndNumbersAsTheReadmeTellsThem) {
  dir_.write("in.csv",
             "a,149321793698441.28125\nb,1e30\nc,1e40\nd,-INF\ne,0x10\nf,inf\ng,+inf\nh,\t7\n");
  const RunResult r = run({"-i", "2", "in.csv", "out.csv"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir_.read("out.csv"),
            "a,149321793698441.281200\r\n"
            "b,1000000000000000020000000000000.000000\r\n"
            "c,1.000000000000000030000000000000000000000e+40\r\n"
            "d,-INF\r\n"
            "e,0.000000\r\nf,0.000000\r\ng,0.000000\r\nh,7.000000\r\n");
  EXPECT_EQ(r.err,
            "4 item fields were not wholly numbers and counted as their leading number or 0 "
            "(first: in.csv line 5 field 2 '0x10')\n");
}

// A terminal must not act on the control bytes of the data: every message
// that quotes an item shows them escaped, its other bytes as they are.
TEST_F(CliTest, ControlBytesOfAnItemAreEscapedInMessages) {
  // The item starts with 12 and goes on with an ESC byte (0x1b) and a BEL byte (0x07) around
  // printable text, a sequence by which terminals set their window title.
  const std::string input = "a,12\x1b]0;PWNED\a\n";
  // Each doubled backslash is one in the message, which thus holds the four characters \x1b in
  // place of the single byte.
  const std::string shown = "'12\\x1b]0;PWNED\\x07'";
  const struct {
    const char* what;
    std::vector<std::string> options;
    // Decides how the place is worded: a line of in.csv for a file, but for a stream the sorted
    // order or the number of the sorted record.
    bool from_stdin;
    std::string err;
  } cases[] = {
      {"the warning",
       {},
       false,
       "1 item field was not wholly a number and counted as its leading number or 0 "
       "(first: in.csv line 1 field 2 " +
           shown + ")\n"},
      {"the warning of a stream",
       {},
       true,
       "1 item field was not wholly a number and counted as its leading number or 0 "
       "(first: in sorted order field 2 " +
           shown + ")\n"},
      {"--strict",
       {"--strict"},
       false,
       "not wholly a number at in.csv line 1 field 2 " + shown +
           "\nError occured in COMPACTION process\n"},
      {"--strict on a stream",
       {"--strict"},
       true,
       "not wholly a number at sorted record 1 field 2 " + shown +
           "\nError occured in COMPACTION process\n"},
  };
  dir_.write("in.csv", input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-i", "2", c.from_stdin ? "-" : "in.csv", "out.csv"});
    // Both branches deliver the same bytes, so the rows with and without from_stdin differ only in
    // where the item is read from.
    const RunResult r = c.from_stdin ? run(args, ChildSetup::fed(input)) : run(args);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kelvorin::testing
