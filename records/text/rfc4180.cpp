#include "records/text/rfc4180.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kelvorin {
namespace {

constexpr char kQuote = '"';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

// Whether record[at, ...) is a line end: LF, or CR LF, or the end of the data.
bool line_end_at(std::string_view record, std::size_t at) {
  if (at >= record.size()) return true;
  if (record[at] == kLineFeed) return true;
  return record[at] == kCarriageReturn && at + 1 < record.size() && record[at + 1] == kLineFeed;
}

// The end of an unquoted field: the next delimiter or line feed at or after
// `pos`, stepping over CP932 characters when the delimiter can hide in them.
std::size_t unquoted_end(std::string_view text, std::size_t pos, const CsvDialect& dialect) {
  const bool whole_characters = dialect.delimiter_can_trail();
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == dialect.delimiter || c == kLineFeed) return pos;
    if (whole_characters && is_cp932_lead(c) && pos + 1 < text.size() &&
        text[pos + 1] != kLineFeed) {
      ++pos;
    }
  }
  return pos;
}

// Whether the text's last byte is a CP932 lead byte with no second byte, its
// characters walked from the start.
bool ends_in_lead_byte(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_cp932_lead(text[pos])) {
      ++pos;
    } else if (pos + 1 == text.size()) {
      return true;
    } else {
      pos += 2;
    }
  }
  return false;
}

// How a quoted field ends: not in the text, with its record, or with a
// delimiter before the record's next field.
enum class FieldEnd { kOpen, kRecord, kField };

// Inside a quoted field at `pos`: moves `pos` past the field's end, by the
// scanner's rule, across lines.
FieldEnd close_quoted(std::string_view text, std::size_t& pos, char delimiter) {
  const std::size_t size = text.size();
  for (;;) {
    const void* found = std::memchr(text.data() + pos, kQuote, size - pos);
    if (found == nullptr) {
      pos = size;
      return FieldEnd::kOpen;
    }
    const auto after = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    if (after < size && text[after] == kQuote) {
      pos = after + 1;
    } else if (line_end_at(text, after)) {
      pos = after >= size ? size : after + (text[after] == kLineFeed ? 1 : 2);
      return FieldEnd::kRecord;
    } else if (text[after] == delimiter) {
      pos = after + 1;
      return FieldEnd::kField;
    } else {
      pos = after;  // a stray quote is an ordinary byte
    }
  }
}

// Whether the quote at `quote`, outside quotes, begins a field; `field_start`
// is where a field at or before it begins, with no quote that opens a field
// between them, and moves up to the start of the quote's field.
bool opens_field(std::string_view text, std::size_t quote, std::size_t& field_start,
                 const CsvDialect& dialect) {
  if (!dialect.delimiter_can_trail()) {
    return quote == field_start || text[quote - 1] == dialect.delimiter ||
           text[quote - 1] == kLineFeed;
  }
  // A delimiter byte may be the second byte of a character: the fields are
  // walked from the quote's line, or its field.
  std::size_t start = field_start;
  if (const void* lf = ::memrchr(text.data() + start, kLineFeed, quote - start)) {
    start = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  }
  while (start < quote) {
    const std::size_t end = unquoted_end(text, start, dialect);
    if (end > quote) break;
    start = end + 1;
  }
  field_start = start;
  return start == quote;
}

// The first quote in text[pos, end) that opens a quoted field, outside
// quotes at `pos`; npos when none does.
std::size_t next_opening_quote(std::string_view text, std::size_t pos, std::size_t end,
                               std::size_t& field_start, const CsvDialect& dialect) {
  for (;;) {
    const void* found = std::memchr(text.data() + pos, kQuote, end - pos);
    if (found == nullptr) return std::string_view::npos;
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (opens_field(text, quote, field_start, dialect)) return quote;
    pos = quote + 1;
  }
}

}  // namespace

int split_rfc4180_fields(int max_fields, std::string_view record, const CsvDialect& dialect,
                         std::vector<std::string>& fields) {
  if (max_fields <= 0) {
    fields.clear();
    return 0;
  }
  if (!record.empty() && record.back() == kLineFeed) record.remove_suffix(1);
  const std::size_t size = record.size();
  std::size_t pos = 0;
  std::size_t count = 0;
  for (;;) {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count];
    field.clear();
    if (pos < size && record[pos] == kQuote) {
      ++pos;
      for (;;) {
        const void* found = std::memchr(record.data() + pos, kQuote, size - pos);
        if (found == nullptr) {  // open to the end: the reader refuses this before
          field.append(record.substr(pos));
          pos = size;
          break;
        }
        const auto quote =
            static_cast<std::size_t>(static_cast<const char*>(found) - record.data());
        field.append(record.substr(pos, quote - pos));
        pos = quote + 1;
        if (pos < size && record[pos] == kQuote) {
          field.push_back(kQuote);
          ++pos;
        } else if (pos >= size || record[pos] == dialect.delimiter) {
          break;
        } else {
          field.push_back(kQuote);  // a stray quote is an ordinary byte
        }
      }
    } else {
      const std::size_t end = unquoted_end(record, pos, dialect);
      field.append(record.substr(pos, end - pos));
      pos = end;
    }
    ++count;
    if (pos >= size || count == static_cast<std::size_t>(max_fields)) break;
    ++pos;  // past the delimiter
  }
  fields.resize(count);
  return static_cast<int>(count);
}

void append_rfc4180_field(std::string& out, std::string_view text, const CsvDialect& dialect) {
  const char specials[] = {kQuote, kCarriageReturn, kLineFeed};
  bool plain =
      text.find_first_of(std::string_view(specials, sizeof specials)) == std::string_view::npos;
  if (plain) {
    // Where the reader cuts, and whether a lead byte at the end would
    // swallow the delimiter that follows it.
    const std::size_t end = unquoted_end(text, 0, dialect);
    plain = end == text.size() && !(dialect.delimiter_can_trail() && ends_in_lead_byte(text));
  }
  if (plain) {
    out.append(text);
    return;
  }
  out.push_back(kQuote);
  for (const char c : text) {
    if (c == kQuote) out.push_back(kQuote);
    out.push_back(c);
  }
  out.push_back(kQuote);
}

bool Rfc4180Scanner::ends_record(std::string_view line, std::int64_t line_number) {
  std::size_t pos = 0;
  const std::size_t size = line.size();
  for (;;) {
    if (!quoted_) {
      if (pos < size && line[pos] == kQuote) {
        quoted_ = true;
        open_field_line_ = line_number;
        ++pos;
      } else {
        pos = unquoted_end(line, pos, dialect_);
        if (pos >= size || line[pos] == kLineFeed) return true;
        ++pos;  // past the delimiter: the next field
        continue;
      }
    }
    const void* found = std::memchr(line.data() + pos, kQuote, size - pos);
    if (found == nullptr) return false;  // the quoted field goes on in the next line
    pos = static_cast<std::size_t>(static_cast<const char*>(found) - line.data()) + 1;
    if (pos < size && line[pos] == kQuote) {
      ++pos;
    } else if (line_end_at(line, pos)) {
      quoted_ = false;
      return true;
    } else if (line[pos] == dialect_.delimiter) {
      quoted_ = false;
      ++pos;
    }
  }
}

void Rfc4180Cutter::scan(std::string_view text) {
  const std::size_t size = text.size();
  while (pos_ < size) {
    if (!quoted_) {
      const std::size_t quote = next_opening_quote(text, pos_, size, field_start_, dialect_);
      // Outside quotes every line feed ends a record.
      const std::size_t until = quote == std::string_view::npos ? size : quote;
      if (const void* lf = ::memrchr(text.data() + lf_checked_, kLineFeed, until - lf_checked_)) {
        record_start_ = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
      }
      lf_checked_ = until;
      if (quote == std::string_view::npos) {
        pos_ = size;
        if (record_start_ == size) field_start_ = size;
        return;
      }
      quoted_ = true;
      open_quote_ = quote;
      pos_ = quote + 1;
    }
    const FieldEnd end = close_quoted(text, pos_, dialect_.delimiter);
    if (end == FieldEnd::kOpen) return;
    quoted_ = false;
    field_start_ = lf_checked_ = pos_;
    if (end == FieldEnd::kRecord) record_start_ = pos_;
  }
}

void Rfc4180Cutter::drop_front(std::size_t bytes) {
  const auto down = [bytes](std::size_t& offset) { offset = offset > bytes ? offset - bytes : 0; };
  down(pos_);
  down(field_start_);
  down(lf_checked_);
  down(record_start_);
  down(open_quote_);
}

std::size_t Rfc4180Cutter::record_end(std::string_view text, std::size_t begin,
                                      std::int64_t& lines) const {
  const std::size_t size = text.size();
  const auto line_feed_from = [text, size](std::size_t from) {
    const void* lf = std::memchr(text.data() + from, kLineFeed, size - from);
    return lf == nullptr ? size
                         : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
  };
  const std::size_t first_lf = line_feed_from(begin);
  std::size_t lf = first_lf;
  std::size_t pos = begin;
  std::size_t field_start = begin;
  std::size_t end = 0;
  for (;;) {
    if (lf < pos) lf = line_feed_from(pos);  // a quoted field ran past it
    const std::size_t quote = next_opening_quote(text, pos, lf, field_start, dialect_);
    if (quote == std::string_view::npos) {
      end = lf == size ? size : lf + 1;
      break;
    }
    pos = quote + 1;
    const FieldEnd field = close_quoted(text, pos, dialect_.delimiter);
    if (field == FieldEnd::kOpen) return std::string_view::npos;
    if (field == FieldEnd::kRecord) {
      end = pos;
      break;
    }
    field_start = pos;
  }
  if (end <= first_lf + 1) {
    lines = 1;
  } else {
    const auto feeds = std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                  text.begin() + static_cast<std::ptrdiff_t>(end), kLineFeed);
    lines = feeds + (text[end - 1] == kLineFeed ? 0 : 1);
  }
  return end;
}

ReadStatus RecordReader::read(std::string_view& record) {
  std::string_view line;
  ReadStatus status = reader_.read_line(line);
  if (status != ReadStatus::kLine) return status;
  first_line_ = ++lines_;
  if (!rfc4180_ || scanner_.ends_record(line, lines_)) {
    record = line;
  } else {
    joined_.assign(line);
    for (;;) {
      status = reader_.read_line(line);
      if (status == ReadStatus::kError) return status;
      if (status == ReadStatus::kEnd) {
        error_ = "the quoted field that begins in line " +
                 std::to_string(scanner_.open_field_line()) + " has no closing quote";
        return ReadStatus::kError;
      }
      ++lines_;
      if (limit_ > 0 && joined_.size() + line.size() > limit_) {
        too_long_ = true;
        error_ = "the record that begins in line " + std::to_string(first_line_) + " is too long";
        return ReadStatus::kError;
      }
      joined_.append(line);
      if (scanner_.ends_record(line, lines_)) break;
    }
    record = joined_;
  }
  // The CR of the record's CR LF is no part of it.
  if (rfc4180_ && record.size() >= 2 && record.back() == kLineFeed &&
      record[record.size() - 2] == kCarriageReturn) {
    if (record.data() != joined_.data()) {
      joined_.assign(record);
    }
    joined_.erase(joined_.size() - 2, 1);
    record = joined_;
  }
  return ReadStatus::kLine;
}

}  // namespace kelvorin
