// Records and fields by RFC 4180. A field that starts with a double quote is
// quoted: it ends at a quote followed by the delimiter, a line feed (or CR
// LF) or the end of the data; "" inside it is one quote, and delimiters and
// line breaks inside it belong to it. A quote inside a quoted field followed
// by any other byte is taken as an ordinary byte. A field that does not start
// with a quote runs to the next delimiter, its quotes ordinary bytes. Blanks
// are kept. A record ends at a line feed outside quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/files/text_file.h"
#include "records/text/csv_dialect.h"

namespace kelvorin {

// Cuts one record as RecordReader gives it (its final line feed is no part
// of the last field) into fields without their quoting. Fills fields[0..count-1]
// and returns the count, at most max_fields; 0 when max_fields <= 0.
int split_rfc4180_fields(int max_fields, std::string_view record, const CsvDialect& dialect,
                         std::vector<std::string>& fields);

// Appends `text` as one field: quoted, its quotes doubled, when it holds a
// quote, a CR, a line feed or the delimiter where the reader would cut (in
// CP932 not a delimiter byte inside a double-byte character: ポ is 83 7C and
// stays unquoted with "|"), or when it ends in a lead byte that would take
// the delimiter after it; else as it is. What is written reads back as `text`.
void append_rfc4180_field(std::string& out, std::string_view text, const CsvDialect& dialect);

// Whether the record starting with `line` goes on past it: scanning state
// carried from one physical line to the next.
class Rfc4180Scanner {
 public:
  explicit Rfc4180Scanner(const CsvDialect& dialect) : dialect_(dialect) {}
  // Takes the next physical line of the record (ending in a line feed, or
  // the last bytes of the data), number `line_number`; true when the record
  // ends with it.
  bool ends_record(std::string_view line, std::int64_t line_number);
  // The line where the quoted field still open began.
  std::int64_t open_field_line() const { return open_field_line_; }

 private:
  CsvDialect dialect_;
  bool quoted_ = false;  // inside a quoted field at the line's end
  std::int64_t open_field_line_ = 0;
};

// Where records end in text that grows by whole physical lines, cut as
// RecordReader cuts them (Rfc4180Scanner's rule) for a reader that hands the
// records over in chunks. Only a quote can make a line feed no record end,
// so the bytes from one quote to the next are passed over with memchr. The
// text's last line may lack its line feed only where the data end.
class Rfc4180Cutter {
 public:
  explicit Rfc4180Cutter(const CsvDialect& dialect) : dialect_(dialect) {}

  // Scans what `text` gained at its end since the last scan; the bytes
  // before are those scanned then, less what drop_front took.
  void scan(std::string_view text);
  // Of the text scanned: where its last record begins, which is where the
  // whole records before it end (the text's size when it ends in a line
  // feed outside quotes); whether that record is inside a quoted field at
  // the end, and the offset of the quote that opened that field.
  std::size_t record_start() const { return record_start_; }
  bool quoted() const { return quoted_; }
  std::size_t open_quote() const { return open_quote_; }
  // The text's first `bytes`, whole records, are gone: offsets move down.
  void drop_front(std::size_t bytes);

  // The end of the record that begins at `begin` in `text`: past its line
  // feed, or the text's end where the data end without one; npos when it is
  // inside a quoted field at the text's end. `lines` gets its physical
  // lines. Uses none of the scan's state.
  std::size_t record_end(std::string_view text, std::size_t begin, std::int64_t& lines) const;

 private:
  CsvDialect dialect_;
  std::size_t pos_ = 0;          // scanned up to here
  std::size_t field_start_ = 0;  // outside quotes: where the field at pos_ begins
  std::size_t lf_checked_ = 0;   // record_start_ counts the line feeds before this
  std::size_t record_start_ = 0;
  std::size_t open_quote_ = 0;
  bool quoted_ = false;
};

// The input's records, one physical line each in the designed dialect, and
// by RFC 4180 the physical lines up to a line feed outside quotes, joined,
// with the CR before the record's last line feed dropped (the reader must
// keep carriage returns then). Line numbers count physical lines, from
// `lines_before` + 1: the lines of the file before the reader's position.
class RecordReader {
 public:
  RecordReader(TextReader& reader, const CsvDialect& dialect, std::int64_t lines_before = 0)
      : reader_(reader), rfc4180_(dialect.rfc4180), scanner_(dialect), lines_(lines_before) {}

  // kError with error(): the reader's reason, or a quote left open at the end.
  ReadStatus read(std::string_view& record);
  // The physical line where the last record read began, and the last
  // physical line read.
  std::int64_t first_line() const { return first_line_; }
  std::int64_t lines() const { return lines_; }
  const std::string& error() const { return error_.empty() ? reader_.error() : error_; }

  // A record over several lines longer than `bytes` is not gathered: the
  // read fails with too_long() set (a quote left open early in a large file
  // cannot take all memory). 0: no limit.
  void set_record_limit(std::size_t bytes) { limit_ = bytes; }
  bool too_long() const { return too_long_; }

 private:
  TextReader& reader_;
  bool rfc4180_;
  Rfc4180Scanner scanner_;
  std::int64_t lines_ = 0;
  std::int64_t first_line_ = 0;
  std::string joined_;
  std::string error_;
  std::size_t limit_ = 0;
  bool too_long_ = false;
};

}  // namespace kelvorin
