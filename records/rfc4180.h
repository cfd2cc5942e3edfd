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

#include "records/csv_dialect.h"
#include "records/text_file.h"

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

// The input's records, one physical line each in the designed dialect, and
// by RFC 4180 the physical lines up to a line feed outside quotes, joined,
// with the CR before the record's last line feed dropped (the reader must
// keep carriage returns then). Line numbers count physical lines.
class RecordReader {
 public:
  RecordReader(TextReader& reader, const CsvDialect& dialect)
      : reader_(reader), rfc4180_(dialect.rfc4180), scanner_(dialect) {}

  // kError with error(): the reader's reason, or a quote left open at the end.
  ReadStatus read(std::string_view& record);
  // The physical line (1-based) where the last record read began, and the
  // physical lines read so far.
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
