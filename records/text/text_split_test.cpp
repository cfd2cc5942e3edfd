/*
 * Checks the splitters and the in-place removers against tables of texts, and the field views
 * against split_csv_fields, whose copies serve as the reference. Output vectors and views are
 * mostly reused from one case to the next, so that anything left over from an earlier, longer line
 * would show as a difference. Generated lines move the marks through the positions of a word,
 * because the views must not depend on where a mark falls.
 */
#include "records/text/text_split.h"

#include <gtest/gtest.h>

#include "records/text/field_views.h"

#include <string>
#include <vector>

namespace kelvorin {
namespace {

using Texts = std::vector<std::string>;

// An input and the fields or tokens it must give; the size of `expected` is also the count the
// splitter must return.
struct SplitCase {
  std::string text;
  Texts expected;
};

TEST(StripBlanks, RemovesEveryBlankAndNothingElse) {
  std::string line = "\"a\" , \"b c\"\t\x81\x40 \n";
  strip_blanks(line);
  // The blank between b and c goes although it is quoted. The tab and the double-byte character 81
  // 40 stay.
  EXPECT_EQ(line, "\"a\",\"bc\"\t\x81\x40\n");
  std::string blanks = "   \n";
  strip_blanks(blanks);
  EXPECT_EQ(blanks, "\n");
}

TEST(StripNewlines, RemovesEveryLineFeed) {
  std::string text = "\na\nb\n\n";
  strip_newlines(text);
  EXPECT_EQ(text, "ab");
}

TEST(SplitCsvFields, TableOfLines) {
  // An empty line still has one empty field, and a quote left open takes the following commas into
  // its field. The text with a NUL byte is built with its length, 6, since a string made from the
  // bare literal would end at the NUL.
  const std::vector<SplitCase> cases = {
      {"a,b,c\n", {"a", "b", "c"}},
      {"\n", {""}},
      {"", {""}},
      {"a,,c\n", {"a", "", "c"}},
      {"a,b,\n", {"a", "b", ""}},
      {",a\n", {"", "a"}},
      {"\"x,y\",z\n", {"x,y", "z"}},
      {"ab\"c,d\"e\n", {"abc,de"}},
      {"\"a\"\"b\"\n", {"ab"}},
      {"a,\"b,c\n", {"a", "b,c"}},
      {"a\nb,c", {"ab", "c"}},
      {"\"a\",\"bc\"\n", {"a", "bc"}},  // the stored form of QaQ,Qb cQ
      {std::string("a\0b,c\n", 6), {std::string("a\0b", 3), "c"}},
      // Double-byte characters whose second byte is 0x40, 0x5C or 0x7C.
      {"\x81\x40,\x83\x5C,\x83\x7C\n", {"\x81\x40", "\x83\x5C", "\x83\x7C"}},
  };
  Texts fields;
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_csv_fields(100, c.text, fields), static_cast<int>(c.expected.size()));
    EXPECT_EQ(fields, c.expected);
  }
}

// The views cut exactly as split_csv_fields, whichever byte of an 8-byte
// word a comma, quote or line feed falls on, and whatever the field limit
// (a quote past the last field needed changes nothing).
TEST(FieldViews, CutLikeSplitCsvFields) {
  std::vector<std::string> lines = {"",
                                    "\n",
                                    "a",
                                    "a,b,c\n",
                                    ",,,,,,,,,,",
                                    "\"x,y\",z\n",
                                    "a\nb,c",
                                    "ab,cd\"ef,g\"\n",
                                    std::string("a\0b,c\n", 6)};
  // Positions 0 to 19 lie inside both lines (24 and 27 bytes) and bring each mark to all eight
  // places of a word at least twice. In the second line the mark can also replace a comma and so
  // join two fields.
  for (std::size_t at = 0; at < 20; ++at) {
    for (const char mark : {',', '"', '\n'}) {
      std::string line = "k12345678901234567890,v\n";
      line[at] = mark;
      lines.push_back(line);
      line = "ab,cd,ef,gh,ij,kl,mn,op,qr\n";
      line[at] = mark;
      lines.push_back(line);
    }
  }
  Texts copies;
  FieldViews views;
  for (const std::string& line : lines) {
    // The lines built from the two-letter fields have at most ten fields, so these limits cover
    // both a cut before the line's end and a limit that is never reached.
    for (int limit = 1; limit <= 12; ++limit) {
      SCOPED_TRACE(testing::Message() << limit << " of " << line);
      const int count = split_csv_fields(limit, line, copies);
      ASSERT_EQ(views.split(limit, line), count);
      for (int i = 0; i < count; ++i) ASSERT_EQ(views[i], copies[static_cast<std::size_t>(i)]);
      // The index just past the last field must read as empty, not as a field of the line split
      // before.
      ASSERT_EQ(views[count], "");
    }
  }
}

// Wanting a few fields of wide lines: the fields passed in whole words are
// only counted, the wanted ones cut as split_csv_fields cuts them, wherever
// they fall in a word, the count the same; the others read as empty.
TEST(FieldViews, WantedFieldsOfWideLines) {
  std::vector<std::string> lines;
  // The field texts are 0, 1, 7 and 16 bytes long before their number is added, and the shift
  // moves them all along the words. The number at the end makes each field of a line different, so
  // a view of the wrong field cannot pass.
  for (const std::string field : {"", "a", "bcdefgh", "0123456789abcdef"}) {
    for (std::size_t shift = 0; shift < 9; ++shift) {
      std::string line(shift, 'x');
      for (int f = 0; f < 60; ++f) line += (f > 0 ? "," : "") + field + std::to_string(f);
      lines.push_back(line + "\n");
      lines.push_back(line.substr(0, line.size() / 2) + "\n");  // fewer fields than wanted
      lines.push_back(line + ",\"q,uoted\"\n");                 // a quote past them
      // The comma inside the quotes belongs to the first field: "q,"0 reads as q,0. Counting it as
      // a separator would put the later fields one index too far.
      lines.push_back("\"q,\"" + line.substr(shift) + "\n");    // a quote before them
    }
  }
  const std::vector<std::vector<int>> wanted_sets = {{49}, {0, 49, 54, 59}, {7, 8, 9},
                                                     {59}, {20, 40},        {}};
  Texts copies;
  for (const std::vector<int>& wanted : wanted_sets) {
    FieldViews views;
    views.want(wanted);
    for (const std::string& line : lines) {
      // With limit 10 the wanted field 49 is past the cut, with 50 it is the last one allowed, and
      // 100 is more than the 61 fields of the widest line. The count must follow the limit, not
      // the wanted fields.
      for (const int limit : {10, 50, 60, 100}) {
        SCOPED_TRACE(testing::Message() << limit << " of " << line);
        const int count = split_csv_fields(limit, line, copies);
        ASSERT_EQ(views.split(limit, line), count);
        for (int i = 0; i < count; ++i) {
          // An empty set stands for all fields, not for none.
          const bool is_wanted =
              wanted.empty() || std::find(wanted.begin(), wanted.end(), i) != wanted.end();
          ASSERT_EQ(views[i], is_wanted ? copies[static_cast<std::size_t>(i)] : "") << i;
        }
      }
    }
  }
}

TEST(SplitCsvFields, StopsAtTheLargestNumberOfFields) {
  Texts fields;
  // 150 commas make 151 fields, of which the first 100 are kept.
  EXPECT_EQ(split_csv_fields(100, std::string(150, ',') + "\n", fields), 100);
  EXPECT_EQ(fields, Texts(100, ""));
  EXPECT_EQ(split_csv_fields(2, "a,b,c,d\n", fields), 2);
  EXPECT_EQ(fields, (Texts{"a", "b"}));
  EXPECT_EQ(split_csv_fields(0, "a,b\n", fields), 0);
  EXPECT_TRUE(fields.empty());
  // A negative limit has to be caught before the loop, where its conversion to std::size_t would
  // turn it into a huge one.
  EXPECT_EQ(split_csv_fields(-1, "a\n", fields), 0);
}

TEST(SplitCsvFields, FieldsOfAnyLength) {
  const std::string long_field(10'000, 'k');
  Texts fields;
  EXPECT_EQ(split_csv_fields(100, long_field + "," + long_field + "x\n", fields), 2);
  EXPECT_EQ(fields, (Texts{long_field, long_field + "x"}));
}

TEST(SplitCsvFields, ReusesTheVectorsStrings) {
  Texts fields;
  // The first field is longer than the buffer that common standard libraries keep inside a string,
  // so its bytes are on the heap. With a short text the pointer compared below would point into
  // the string object and prove nothing about kept capacity.
  split_csv_fields(100, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,b,c\n", fields);
  const char* first_slot = fields[0].data();
  EXPECT_EQ(split_csv_fields(100, "x,y,z\n", fields), 3);
  EXPECT_EQ(fields, (Texts{"x", "y", "z"}));
  EXPECT_EQ(fields[0].data(), first_slot);
}

TEST(SplitBlankList, TableOfTexts) {
  const std::vector<SplitCase> cases = {
      {"", {}},
      {"   ", {}},
      {"3", {"3"}},
      {"3 5", {"3", "5"}},
      {"  3   5", {"3", "5"}},
      {"3 5 ", {"3", "5", ""}},
      {"3 5   ", {"3", "5", ""}},
      {"\"3 5\" 7", {"3 5", "7"}},
      {"3,5", {"3,5"}},
      {"3\n 4\n5", {"3", "45"}},
      {"\t3", {"\t3"}},
      {"\x81\x40 \x83\x5C", {"\x81\x40", "\x83\x5C"}},
  };
  // The first case expects no tokens, so the stale one shows whether the early return empties the
  // vector.
  Texts tokens{"stale"};
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_blank_list(100, c.text, tokens), static_cast<int>(c.expected.size()));
    EXPECT_EQ(tokens, c.expected);
  }
}

TEST(SplitBlankList, StopsAtTheLargestNumberOfTokens) {
  Texts tokens;
  EXPECT_EQ(split_blank_list(2, "1 2 3", tokens), 2);
  EXPECT_EQ(tokens, (Texts{"1", "2"}));
  EXPECT_EQ(split_blank_list(0, "1 2 3", tokens), 0);
  EXPECT_TRUE(tokens.empty());
  const std::string long_token(1'000, '7');
  EXPECT_EQ(split_blank_list(100, long_token, tokens), 1);
  EXPECT_EQ(tokens[0], long_token);
}

}  // namespace
}  // namespace kelvorin
