// --header: the input's first line is a header, not a record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace kelvorin::testing {
namespace {

// Each case runs the program once and compares the exit code, the summary line and the output
// file's bytes, so a header that slips in as a record shows in the counts as well as in the text.
TEST_F(CliTest, HeaderLineLeadsTheOutputInItsOrder) {
  // By field 1, a totals 2 + 4 = 6 in qty and b totals 1 + 3 = 4; within month 2, a and b both
  // come to qty 4 and price 40, so only the second key tells them apart.
  const std::string records =
      "b,2,1,10\r\n"
      "a,1,2,20\r\n"
      "b,2,3,30\r\n"
      "a,2,4,40\r\n";
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string input;
    // Lines end in CR LF here even where the input's header ends in a bare LF.
    std::string output;
    // inrec leaves the header out. In the 99 case the header would come first in descending order
    // anyway, so it is inrec=4 and the bare 0, not 0.000000, that show it was not treated as a
    // record.
    std::string summary;
  } cases[] = {
      {"one key, one item",
       {"--header", "-k", "1", "-i", "3"},
       "name,month,qty,price\r\n" + records,
       "name,qty\r\na,6.000000\r\nb,4.000000\r\n",
       "inrec=4 outrec=2\n"},
      {"keys and items each out of field order",
       {"-k", "2:n:d", "-k", "1", "-i", "4 3", "--header"},
       "name,month,qty,price\n" + records,
       "month,name,price,qty\r\n"
       "2,a,40.000000,4.000000\r\n"
       "2,b,40.000000,4.000000\r\n"
       "1,a,20.000000,2.000000\r\n",
       "inrec=4 outrec=3\n"},
      {"a header that would sort among the records",
       {"--header", "-k", "4:n:d", "-i", "3"},
       "0,0,0,99\n" + records,
       "99,0\r\n40,4.000000\r\n30,3.000000\r\n20,2.000000\r\n10,1.000000\r\n",
       "inrec=4 outrec=4\n"},
      {"a header shorter than the keys: missing fields are empty",
       {"--header", "-k", "1", "-k", "2", "-i", "3"},
       "name\n" + records,
       "name,,\r\na,1,2.000000\r\na,2,4.000000\r\nb,2,4.000000\r\n",
       "inrec=4 outrec=3\n"},
      {"blanks and quotes of the header",
       {"--header", "-i", "2"},
       "\"Customer, Name\", Total Qty\nx,1\n",
       "Customer, Name, Total Qty\r\nx,1.000000\r\n",
       "inrec=1 outrec=1\n"},
      {"a header and no records",
       {"--header", "-i", "3"},
       "name,month,qty\n",
       "name,qty\r\n",
       "inrec=0 outrec=0\n"},
      {"no line at all", {"--header", "-i", "3"}, "", "", "inrec=0 outrec=0\n"},
      {"without --header the first line is a record",
       {"-k", "1", "-i", "3"},
       "name,month,qty,price\n" + records,
       "a,6.000000\r\nb,4.000000\r\nname,0.000000\r\n",
       "inrec=5 outrec=3\n"},
  };
  for (const auto& c : cases) {
    dir_.write("in.csv", c.input);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.csv", "out.csv"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << c.what << r.err;
    EXPECT_EQ(r.out, c.summary) << c.what;
    EXPECT_EQ(dir_.read("out.csv"), c.output) << c.what;
  }
}

}  // namespace
}  // namespace kelvorin::testing
