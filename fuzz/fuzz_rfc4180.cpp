// RFC 4180 reading against a plain byte-by-byte reading of its contract
// (records/text/rfc4180.h): records over physical lines, fields without their
// quoting, a quote left open at the end. The first byte picks the delimiter
// and the encoding, the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "records/files/text_file.h"
#include "records/text/field_views.h"
#include "records/text/rfc4180.h"

namespace {

using kelvorin::fuzz::check;
using Fields = std::vector<std::string>;

// The fields a record is cut into at most, as the product's readers cut it:
// the rest of the record is not read, though it still ends where it ends.
constexpr int kMaxFields = 100;

// Both readings of the file return this and are compared member by member. With a quote left open
// each gives no records at all, only the line, so records before the open quote are not compared.
struct Reading {
  std::vector<Fields> records;
  std::int64_t open_line = 0;  // the line of a quoted field left open; 0: none
};

Reading reference(std::string_view data, const kelvorin::CsvDialect& dialect) {
  Reading reading;
  enum { kStart, kUnquoted, kQuoted } state = kStart;
  Fields fields(1);
  bool pending = false;  // bytes of a record not yet ended
  std::int64_t line = 1;
  const auto end_record = [&] {
    reading.records.push_back(fields);
    fields.assign(1, std::string());
    state = kStart;
    pending = false;
  };
  std::size_t i = 0;
  while (i < data.size()) {
    const char c = data[i];
    pending = true;
    if (state == kStart) {
      if (c == '"') {
        state = kQuoted;
        reading.open_line = line;
        ++i;
        continue;
      }
      state = kUnquoted;
    }
    if (state == kUnquoted) {
      if (c == dialect.delimiter) {
        fields.emplace_back();
        state = kStart;
        ++i;
      } else if (c == '\n') {
        if (!fields.back().empty() && fields.back().back() == '\r') fields.back().pop_back();
        ++line;
        ++i;
        end_record();
      } else if (dialect.delimiter_can_trail() && kelvorin::is_cp932_lead(c) &&
                 i + 1 < data.size() && data[i + 1] != '\n') {
        fields.back().append(data.substr(i, 2));
        i += 2;
      } else {
        fields.back().push_back(c);
        ++i;
      }
      continue;
    }
    // Inside quotes.
    if (c != '"') {
      if (c == '\n') ++line;
      fields.back().push_back(c);
      ++i;
    } else if (i + 1 < data.size() && data[i + 1] == '"') {
      fields.back().push_back('"');
      i += 2;
    } else if (i + 1 == data.size()) {
      ++i;
      end_record();
    } else if (data[i + 1] == dialect.delimiter) {
      fields.emplace_back();
      state = kStart;
      i += 2;
    } else if (data[i + 1] == '\n') {
      ++line;
      i += 2;
      end_record();
    } else if (data[i + 1] == '\r' && i + 2 < data.size() && data[i + 2] == '\n') {
      ++line;
      i += 3;
      end_record();
    } else {
      fields.back().push_back('"');
      ++i;
    }
  }
  if (state == kQuoted && pending) return {{}, reading.open_line};
  if (pending) reading.records.push_back(fields);
  reading.open_line = 0;
  for (Fields& record : reading.records) {
    if (record.size() > static_cast<std::size_t>(kMaxFields)) record.resize(kMaxFields);
  }
  return reading;
}

// The file's bytes through the reader's layer, in small pieces.
class MemoryFile final : public kelvorin::SequentialFile {
 public:
  explicit MemoryFile(std::string_view data) : data_(data) {}
  kelvorin::IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    // Seven bytes at most per call, so that lines, CR LF and byte pairs get split between reads.
    // At the end of the data count is 0.
    count = std::min({capacity, data_.size(), std::size_t{7}});
    std::memcpy(buffer, data_.data(), count);
    data_.remove_prefix(count);
    return {};
  }
  kelvorin::IoStatus close() override { return {}; }

 private:
  // Not owned: the bytes must outlive the reader that adopts this file.
  std::string_view data_;
};

Reading under_test(std::string_view data, const kelvorin::CsvDialect& dialect) {
  kelvorin::TextReader reader(kelvorin::Env::real());
  reader.keep_carriage_returns(true);
  reader.adopt(std::make_unique<MemoryFile>(data));
  kelvorin::RecordReader records(reader, dialect);
  Reading reading;
  std::string_view record;
  kelvorin::ReadStatus status;
  kelvorin::FieldViews views;
  while ((status = records.read(record)) == kelvorin::ReadStatus::kLine) {
    Fields fields;
    kelvorin::split_rfc4180_fields(kMaxFields, record, dialect, fields);
    views.split(kMaxFields, record, dialect);
    check(views.count() == static_cast<int>(fields.size()), "views: field count");
    for (int f = 0; f < views.count(); ++f) {
      check(views[f] == fields[static_cast<std::size_t>(f)], "views: field text");
    }
    reading.records.push_back(fields);
  }
  if (status == kelvorin::ReadStatus::kError) {
    const std::string prefix = "the quoted field that begins in line ";
    check(records.error().rfind(prefix, 0) == 0, "the reason");
    return {{}, std::stoll(records.error().substr(prefix.size()))};
  }
  return reading;
}

// The same cut as a reader that hands records over in chunks makes it: the
// quotes' state kept over pieces of one to three whole lines
// (Rfc4180Cutter), chunks sent up to their last record's start, and each
// chunk's records cut one after the other.
Reading chunked(std::string_view data, const kelvorin::CsvDialect& dialect) {
  constexpr std::size_t npos = std::string_view::npos;
  Reading reading;
  kelvorin::Rfc4180Cutter scan(dialect);
  const kelvorin::Rfc4180Cutter ends(dialect);
  std::size_t chunk = 0;  // where the chunk's text begins in the data
  std::int64_t chunk_line = 1;
  const auto send = [&](std::size_t to) {
    const std::string_view text = data.substr(chunk, to - chunk);
    for (std::size_t begin = 0; begin < text.size();) {
      std::int64_t lines = 0;
      const std::size_t end = ends.record_end(text, begin, lines);
      check(end != npos && end > begin, "chunks of whole records");
      std::string record(text.substr(begin, end - begin));
      if (record.ends_with("\r\n")) record.erase(record.size() - 2, 1);
      Fields fields;
      kelvorin::split_rfc4180_fields(kMaxFields, record, dialect, fields);
      reading.records.push_back(fields);
      chunk_line += lines;
      begin = end;
    }
    scan.drop_front(to - chunk);
    chunk = to;
  };
  std::size_t end = 0;
  for (int piece = 0; end < data.size(); ++piece) {
    for (int lines = 1 + piece % 3; lines > 0 && end < data.size(); --lines) {
      const std::size_t lf = data.find('\n', end);
      end = lf == npos ? data.size() : lf + 1;
    }
    scan.scan(data.substr(chunk, end - chunk));
    if (piece % 2 == 1) send(chunk + scan.record_start());
  }
  if (scan.quoted()) {
    const std::string_view before = data.substr(chunk, scan.open_quote());
    return {{}, chunk_line + std::count(before.begin(), before.end(), '\n')};
  }
  send(data.size());
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  static constexpr char kDelimiters[] = {',', ';', '|', '\t', '@', ' '};
  kelvorin::CsvDialect dialect;
  dialect.rfc4180 = true;
  dialect.delimiter = kDelimiters[bytes[0] % sizeof kDelimiters];
  dialect.encoding =
      (bytes[0] & 0x80) != 0 ? kelvorin::TextEncoding::kUtf8 : kelvorin::TextEncoding::kCp932;
  std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  // The reading layer ends the file at the first Ctrl-Z.
  data = data.substr(0, data.find('\x1A'));
  const Reading expected = reference(data, dialect);
  const Reading got = under_test(data, dialect);
  check(got.open_line == expected.open_line, "the line of the open quote");
  check(got.records == expected.records, "the records and their fields");
  const Reading cut = chunked(data, dialect);
  check(cut.open_line == expected.open_line, "chunks: the line of the open quote");
  check(cut.records == expected.records, "chunks: the records and their fields");
  return 0;
}
