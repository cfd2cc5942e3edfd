#include "records/text/rfc4180.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "records/text/field_views.h"
#include "records/text/text_split.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using Texts = std::vector<std::string>;

CsvDialect rfc(char delimiter = ',', TextEncoding encoding = TextEncoding::kCp932) {
  return {delimiter, true, encoding};
}

CsvDialect designed(char delimiter, TextEncoding encoding = TextEncoding::kCp932) {
  return {delimiter, false, encoding};
}

// Both ways of cutting a record must agree: the copies and the views.
Texts split_both(const std::string& record, const CsvDialect& dialect, int max_fields = 100) {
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
  EXPECT_EQ(split_both("\"a,b\",c,d\n", rfc(), 2), (Texts{"a,b", "c"}));
}

TEST(AppendRfc4180Field, QuotesOnlyWhatNeedsIt) {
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
    std::string out = "<";
    append_rfc4180_field(out, c.text, c.dialect);
    EXPECT_EQ(out, "<" + c.written) << c.text;
    // Read back, followed by a second field, the text is whole again.
    Texts fields;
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
  reader.keep_carriage_returns(dialect.rfc4180);
  EXPECT_TRUE(reader.open(dir / "in"));
  RecordReader records(reader, dialect);
  std::vector<std::string> result;
  std::string_view record;
  ReadStatus status;
  while ((status = records.read(record)) == ReadStatus::kLine) {
    result.push_back(std::to_string(records.first_line()) + ":" + std::string(record));
  }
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

// Where the cutter says the records of `bytes` begin, and with how many
// lines, against the record reader's first lines; the open quote's line
// when the data end inside quotes. Each step feeds the cutter the next
// `step` lines and checks its state there, and drops the records before
// its last one as a reader that sends them does.
struct Cut {
  std::vector<std::string> records;  // "line+lines" of each
  std::int64_t open_line = 0;
  bool operator==(const Cut&) const = default;
};

std::vector<std::size_t> line_starts(const std::string& bytes) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && i + 1 < bytes.size()) starts.push_back(i + 1);
  }
  return starts;
}

Cut reader_cut(const std::string& bytes, const CsvDialect& dialect) {
  testing::TestDir dir;
  dir.write("in", bytes);
  TextReader reader(Env::real());
  reader.keep_carriage_returns(true);
  EXPECT_TRUE(reader.open(dir / "in"));
  RecordReader records(reader, dialect);
  std::vector<std::int64_t> firsts;
  std::string_view record;
  ReadStatus status;
  while ((status = records.read(record)) == ReadStatus::kLine)
    firsts.push_back(records.first_line());
  Cut cut;
  // After a failure first_line() is the open record's.
  const std::int64_t after =
      status == ReadStatus::kError ? records.first_line() : records.lines() + 1;
  for (std::size_t r = 0; r < firsts.size(); ++r) {
    const std::int64_t next = r + 1 < firsts.size() ? firsts[r + 1] : after;
    cut.records.push_back(std::to_string(firsts[r]) + "+" + std::to_string(next - firsts[r]));
  }
  if (status == ReadStatus::kError) {
    const std::string prefix = "the quoted field that begins in line ";
    EXPECT_EQ(records.error().rfind(prefix, 0), 0U) << records.error();
    cut.open_line = std::stoll(records.error().substr(prefix.size()));
  }
  return cut;
}

Cut cutter_cut(const std::string& bytes, const CsvDialect& dialect, std::size_t step) {
  const std::vector<std::size_t> starts = line_starts(bytes);
  const auto line_of = [&starts](std::size_t offset) {
    return static_cast<std::int64_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                     starts.begin());
  };
  Cut cut;
  const Rfc4180Cutter ends(dialect);
  // Record ends one after the other from the start, as a chunk's task cuts.
  for (std::size_t begin = 0; begin < bytes.size();) {
    std::int64_t lines = 0;
    const std::size_t end = ends.record_end(bytes, begin, lines);
    if (end == std::string_view::npos) break;
    cut.records.push_back(std::to_string(line_of(begin)) + "+" + std::to_string(lines));
    begin = end;
  }
  // Lines fed `step` at a time: the text always begins at a record.
  Rfc4180Cutter scan(dialect);
  std::size_t dropped = 0;
  for (std::size_t line = 0; line < starts.size();) {
    line = std::min(line + step, starts.size());
    const std::size_t end = line < starts.size() ? starts[line] : bytes.size();
    scan.scan(std::string_view(bytes).substr(dropped, end - dropped));
    const std::size_t start = dropped + scan.record_start();
    // The record that begins there is open exactly when the cut says so.
    std::int64_t lines = 0;
    const std::size_t record_end =
        ends.record_end(std::string_view(bytes).substr(0, end), start, lines);
    EXPECT_EQ(scan.quoted(), start < end && record_end == std::string_view::npos) << "at " << end;
    // Outside quotes a line feed at the end ends every record.
    if (!scan.quoted() && end > 0 && bytes[end - 1] == '\n') {
      EXPECT_EQ(start, end);
    }
    if (scan.quoted()) cut.open_line = line_of(dropped + scan.open_quote());
    if (line % 3 == 0) {
      scan.drop_front(scan.record_start());
      dropped = start;
    }
  }
  if (!scan.quoted()) cut.open_line = 0;
  return cut;
}

// The cutter's record ends and its state at line ends, fed in pieces and
// dropping whole records, against the record reader on every dialect rule
// that moves a record's end: quotes only at a field's start, doubled and
// stray quotes, CR LF after a closing quote, a delimiter hidden in a CP932
// character, the data's end inside quotes or right after a closing quote.
TEST(Rfc4180Cutter, CutsWhereTheRecordReaderDoes) {
  const struct {
    std::string bytes;
    CsvDialect dialect;
  } cases[] = {
      {"a,1\r\n\"multi\nline\",2\n\"x\",\"y\r\nz\"\r\nlast", rfc()},
      {"\"\"\"\n\",1\n", rfc()},
      {"a\"b,c\"\nd,\"e\nf\"\n", rfc()},
      {"\"ab\"c\nd\",1\n2\n", rfc()},
      {"\"a\"\rb\n\",1\n\"c\"\r\n", rfc()},
      {"x,\"a\n\",\"b\nc\n", rfc()},
      {"a,1\n\"b\n\nc,2\n", rfc()},
      {"\"end\"", rfc()},
      {"\"end\"\r", rfc()},
      {"a;\"b\nc\";\"d\"\"\ne\"\n\"x;y\",\"1\n", rfc(';')},
      {"\x83|\"a\nb\"\n\x83\x7C|\"c\nd\"\n", rfc('|')},
      {"\x83|\"a\nb\"\n", rfc('|', TextEncoding::kUtf8)},
      {"\x83\n\"a\nb\"|1\n", rfc('|')},
      {"\n\n\"\n\"\n\n", rfc()},
  };
  for (const auto& c : cases) {
    const Cut expected = reader_cut(c.bytes, c.dialect);
    for (const std::size_t step : {1U, 2U, 5U}) {
      EXPECT_EQ(cutter_cut(c.bytes, c.dialect, step), expected) << c.bytes << " step " << step;
    }
  }
  // Random records of the bytes that matter.
  std::mt19937 random(4180);
  const std::string pieces[] = {"\"", "\"\"", ",", "|", "\n", "\r\n", "\r", "a", "\x83", "\x7C"};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int size = static_cast<int>(random() % 60);
    for (int i = 0; i < size; ++i) bytes += pieces[random() % std::size(pieces)];
    const CsvDialect dialect = round % 2 == 0 ? rfc() : rfc('|');
    const Cut expected = reader_cut(bytes, dialect);
    EXPECT_EQ(cutter_cut(bytes, dialect, 1 + static_cast<std::size_t>(round % 4)), expected)
        << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace kelvorin
