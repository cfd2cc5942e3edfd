/*
 * Tests cutting records into fields, writing fields back with the quoting they need, and gathering
 * physical lines into records. The splitting and writing tables work on strings in memory, while
 * the record tests put bytes in a file and read them through TextReader and RecordReader. Cases
 * run under both the RFC 4180 and the designed rules, and several turn on CP932 characters whose
 * second byte equals the delimiter.
 */
#include "records/rfc4180.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/field_views.h"
#include "records/text_split.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using Texts = std::vector<std::string>;

// The middle value switches the RFC 4180 rules on. With CP932 as the default encoding, a case has
// to ask for UTF-8 to have byte 7C cut directly after 83.
CsvDialect rfc(char delimiter = ',', TextEncoding encoding = TextEncoding::kCp932) {
  return {delimiter, true, encoding};
}

CsvDialect designed(char delimiter, TextEncoding encoding = TextEncoding::kCp932) {
  return {delimiter, false, encoding};
}

// Both ways of cutting a record must agree: the copies and the views.
Texts split_both(const std::string& record, const CsvDialect& dialect, int max_fields = 100) {
  // The copies are what callers compare with the expected fields; the views are checked only
  // against the copies, so a disagreement is reported here with the record that caused it.
  Texts copies;
  split_csv_fields(max_fields, record, copies, dialect);
  FieldViews views;
  views.split(max_fields, record, dialect);
  Texts viewed;
  for (int i = 0; i < views.count(); ++i) viewed.emplace_back(views[i]);
  EXPECT_EQ(viewed, copies) << record;
  return copies;
}

TEST(SplitFieldsInDialect, Table) {
  // Two cases worth tracing: `"x,y",1` cut at semicolons has a quote followed by a comma, which
  // closes nothing, so the field runs on to the line's end and keeps that quote. The bytes 83 7C
  // 7C under UTF-8 hold two delimiters, hence the empty field between 83 and x.
  const struct {
    std::string record;
    CsvDialect dialect;
    Texts fields;
  } cases[] = {
      // RFC 4180
      {"\"Tokyo, Japan\",5\n", rfc(), {"Tokyo, Japan", "5"}},
      {"\"a \"\"q\"\"\",1\n", rfc(), {"a \"q\"", "1"}},
      {"\"\",1\n", rfc(), {"", "1"}},
      {"\"\"\n", rfc(), {""}},
      {"a\"b,1\n", rfc(), {"a\"b", "1"}},
      {" a , b \n", rfc(), {" a ", " b "}},
      {"\"multi\nline\",2\n", rfc(), {"multi\nline", "2"}},
      {"\"cr\r\nlf\",2\n", rfc(), {"cr\r\nlf", "2"}},
      {"a\rb,c\n", rfc(), {"a\rb", "c"}},
      {"\"ab\"c\",1\n", rfc(), {"ab\"c", "1"}},
      {"a,\n", rfc(), {"a", ""}},
      {"\"x;y\";\"1\"\n", rfc(';'), {"x;y", "1"}},
      {"\"x,y\",1\n", rfc(';'), {"x,y\",1"}},
      {"\x83\x7C|\"\x83\x7C\"|1\n", rfc('|'), {"\x83\x7C", "\x83\x7C", "1"}},
      // the designed rules with another delimiter
      {"a;b,c;\"d;e\"\n", designed(';'), {"a", "b,c", "d;e"}},
      {"a\tb c\n", designed('\t'), {"a", "b c"}},
      {"\x83\x7C|x|\x83\x7C\n", designed('|'), {"\x83\x7C", "x", "\x83\x7C"}},
      {"\x83|x\n", designed('|'), {"\x83|x"}},
      {"\x83\x7C|x\n", designed('|', TextEncoding::kUtf8), {"\x83", "", "x"}},
      {"a|\x83\n", designed('|'), {"a", "\x83"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_both(c.record, c.dialect), c.fields) << c.record;
  }
  // The field limit drops what is left over: the third field, c, is neither returned nor joined to
  // the second.
  EXPECT_EQ(split_both("\"a,b\",c,d\n", rfc(), 2), (Texts{"a,b", "c"}));
}

TEST(AppendRfc4180Field, QuotesOnlyWhatNeedsIt) {
  // Whether a final 83 needs quotes depends on the delimiter: 7C can be the second byte of a CP932
  // character, a comma cannot. In 83 83 the second byte already completes a character, so nothing
  // is left to take the delimiter.
  const struct {
    std::string text;
    CsvDialect dialect;
    std::string written;
  } cases[] = {
      {"New York", rfc(','), "New York"},
      {"Tokyo, Japan", rfc(','), "\"Tokyo, Japan\""},
      {"a \"q\"", rfc(','), "\"a \"\"q\"\"\""},
      {"multi\nline", rfc(','), "\"multi\nline\""},
      {"cr\rx", rfc(','), "\"cr\rx\""},
      {"x;y", rfc(','), "x;y"},
      {"x;y", rfc(';'), "\"x;y\""},
      {"", rfc(','), ""},
      // ポ is 83 7C in CP932: the reader does not cut inside it, nor in
      // mean(コスト・ポイント); in UTF-8 the same bytes cut.
      {"\x83\x7C", rfc('|'), "\x83\x7C"},
      {"mean(\x83\x52\x83\x58\x83\x67\x81\x45\x83\x7C\x83\x43\x83\x93\x83\x67)", rfc('|'),
       "mean(\x83\x52\x83\x58\x83\x67\x81\x45\x83\x7C\x83\x43\x83\x93\x83\x67)"},
      {"\x83\x7C", rfc('|', TextEncoding::kUtf8), "\"\x83\x7C\""},
      {"\x83\x7C|x", rfc('|'), "\"\x83\x7C|x\""},
      // A lead byte at the end would take the delimiter written after it.
      {"a\x83", rfc('|'), "\"a\x83\""},
      {"\x83\x83", rfc('|'), "\x83\x83"},
      {"a\x83", rfc(','), "a\x83"},
  };
  for (const auto& c : cases) {
    // Starting with a byte already in the string shows that the function appends and leaves
    // earlier output alone.
    std::string out = "<";
    append_rfc4180_field(out, c.text, c.dialect);
    EXPECT_EQ(out, "<" + c.written) << c.text;
    // Read back, followed by a second field, the text is whole again.
    Texts fields;
    // The second field puts a delimiter right after the text. Without its quotes, a, 83 followed
    // by |9 would come back as one field, since 83 7C reads as one character.
    split_rfc4180_fields(100, out.substr(1) + c.dialect.delimiter + "9", c.dialect, fields);
    EXPECT_EQ(fields, (Texts{c.text, "9"})) << c.text;
  }
}

// Records as the reader gives them, with the line each began in, or the
// reader's failure.
std::vector<std::string> records_of(const std::string& bytes, const CsvDialect& dialect) {
  testing::TestDir dir;
  dir.write("in", bytes);
  TextReader reader(Env::real());
  // RFC 4180 records need the carriage returns kept, as one inside quotes belongs to the field.
  // RecordReader itself drops the one before a record's last line feed.
  reader.keep_carriage_returns(dialect.rfc4180);
  EXPECT_TRUE(reader.open(dir / "in"));
  RecordReader records(reader, dialect);
  std::vector<std::string> result;
  std::string_view record;
  ReadStatus status;
  while ((status = records.read(record)) == ReadStatus::kLine) {
    result.push_back(std::to_string(records.first_line()) + ":" + std::string(record));
  }
  // The failure becomes the last entry, so a case also checks the records delivered before it.
  if (status == ReadStatus::kError) result.push_back("error: " + records.error());
  return result;
}

TEST(RecordReader, RecordsSpanLinesOnlyInsideQuotes) {
  using Records = std::vector<std::string>;
  const struct {
    std::string bytes;
    CsvDialect dialect;
    Records records;
  } cases[] = {
      {"a,1\r\n\"multi\nline\",2\n\"x\",\"y\r\nz\"\r\nlast",
       rfc(),
       {"1:a,1\n", "2:\"multi\nline\",2\n", "4:\"x\",\"y\r\nz\"\n", "6:last"}},
      {"\"\"\"\n\",1\n", rfc(), {"1:\"\"\"\n\",1\n"}},
      {"a\"b,c\"\n", rfc(), {"1:a\"b,c\"\n"}},  // a quote inside a field opens nothing
      {"\"a\nb\",1\n", designed(','), {"1:\"a\n", "2:b\",1\n"}},
      {"a,1\n\"b\n\nc,2\n",
       rfc(),
       {"1:a,1\n", "error: the quoted field that begins in line 2 has no closing quote"}},
      {"x,\"a\n\",\"b\nc\n",
       rfc(),
       {"error: the quoted field that begins in line 2 has no closing quote"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records_of(c.bytes, c.dialect), c.records) << c.bytes;
  }
}

}  // namespace
}  // namespace kelvorin
