/*
 * Runs message_text over a table of byte strings and compares each result, as UTF-8, with the text
 * a reader should see. The rows mix the two encodings within one message: in a path and a field,
 * or in two lines.
 */
#include "ui/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvorin {
namespace {

// 数量 and 売上 in CP932; the same in UTF-8 are the source's own bytes.
const std::string kQuantityCp932 = "\x90\x94\x97\xCA";
const std::string kSalesCp932 = "\x94\x84\x8F\xE3";

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> paths;
  // Counts just where a line is not valid UTF-8: the second case would read the same with false,
  // since the text after its path is valid UTF-8.
  bool data_utf8;
  const char* shown;
};

TEST(MessageText, DecodesFileNamesAsNamesAndTheRestAsTheInputsData) {
  const Case cases[] = {
      {"UTF-8 folder, CP932 field",
       "not wholly a number at /売上/in.csv line 1 field 6 '" + kQuantityCp932 + "'",
       {"/売上/in.csv", "/売上"},
       false,
       "not wholly a number at /売上/in.csv line 1 field 6 '数量'"},
      {"CP932 file name, UTF-8 field",
       "/d/" + kSalesCp932 + ".csv line 2 field 1 '数量'",
       {"/d/" + kSalesCp932 + ".csv"},
       true,
       "/d/売上.csv line 2 field 1 '数量'"},
      {"CP932 names of a header, no path",
       "unknown column '" + kSalesCp932 + "'; the header has: " + kQuantityCp932,
       {},
       false,
       "unknown column '売上'; the header has: 数量"},
      {"UTF-8 text of the job above a CP932 field",
       "入力ﾌｧｲﾙと出力ﾌｧｲﾙが同じです\n'" + kQuantityCp932 + "'",
       {},
       false,
       "入力ﾌｧｲﾙと出力ﾌｧｲﾙが同じです\n'数量'"},
      {"an ASCII path cuts nothing",
       "field 2 '" + kQuantityCp932 + "'.",
       {"."},
       false,
       "field 2 '数量'."},
      {"bad UTF-8 in a UTF-8 input", "field 1 'a\xFF'", {}, true, "field 1 'a\uFFFD'"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the later cases run after a failure, and the name tells which one failed.
    EXPECT_EQ(message_text(c.bytes, c.paths, c.data_utf8).toStdString(), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace kelvorin
