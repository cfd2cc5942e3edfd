// The group-and-sum pass: one forward pass over a sorted file that writes one
// line per run of records whose key fields carry the same text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compaction/item_reading.h"
#include "records/files/env.h"
#include "records/files/text_file.h"
#include "records/keys/key_part.h"
#include "records/keys/key_table.h"
#include "records/record_sink.h"
#include "records/result.h"
#include "records/text/csv_dialect.h"

namespace kelvorin {

class TaskPool;

// Result codes of compact_file.
enum class CompactCode {
  kOk = 0,
  kSortedNotOpened = 1,   // the sorted file cannot be opened
  kOutputNotCreated = 2,  // the output cannot be created
  kRecordTooShort = 3,    // fewer fields than fields_needed (keys + items)
  kWriteFailed = 4,       // writing or closing the output failed
  kReadFailed = 5,        // reading the sorted file failed
  kOverflow = 6,          // a finite addition overflowed
  kInvalidOperation = 7,  // infinities of opposite sign added
  kInterrupted = 8,       // options.stop was set
  kBadPositions = 9,      // a position outside 1..100, or no item
  kOutOfMemory = 10,      // memory ran out
  kItemNotNumber = 11,    // with strict: an item field not wholly a number, or not finite
  kBeyondCapacity = 12,   // exact: an item or total beyond the capacity, or no exact value
};

using CompactResult = Result<CompactCode>;

struct CompactCounts {
  std::int64_t inrec = 0;   // lines read
  std::int64_t outrec = 0;  // lines written
  // Item fields read that were not wholly numbers (counted as their leading
  // number or 0), and the first of them in sorted order: its field position
  // and text.
  std::int64_t not_numbers = 0;
  int first_not_number_field = 0;
  std::string first_not_number;
  // After a failure about one record: that record's line, without its line
  // end, and what failed, the reason without " at sorted record N" and what
  // follows it, for the caller to say where in the input instead.
  std::string failed_record;
  std::string failure_what;
};

struct CompactOptions {
  Env* env = nullptr;  // nullptr: the real file system
  const std::atomic<bool>* stop = nullptr;
  // The records the sorted file must hold; another count is a read failure
  // naming it. -1: not checked.
  std::int64_t expected_records = -1;
  // The name reasons give the output when it is written under another name
  // (a temporary file that will replace it); empty: the path written.
  std::filesystem::path output_name;
  std::function<void(std::int64_t records_read)> progress;
  // When set, each sorted record must not come before the one read before it
  // by these keys: a sorted file changed between its writing and its reading
  // fails the pass (kReadFailed naming it) instead of giving wrong groups.
  // They are the grouping keys' fields, in the same order, with their kinds.
  const KeyTable* order_keys = nullptr;
  // Written as the output's first line, before the groups, byte for byte (its
  // last line feed becomes the line end, others stay); not counted in
  // outrec. Empty: nothing.
  std::string first_line;
  // How items are read and what each item column shows; the default is
  // today's double sums.
  TotalsOptions totals;
  // When set with two or more workers (and no order_keys): the stream is cut
  // into pieces at boundaries between groups, each compacted by a task and
  // written in order; the output, counts and failures are the one pass's.
  TaskPool* pool = nullptr;
  // How the sorted records are cut into fields and the output's fields
  // joined: its delimiter, and by RFC 4180 records over several lines and key
  // texts quoted where they hold the delimiter, a quote, a CR or a line feed.
  CsvDialect dialect;
  // The characters of its field each key takes, in key order, counted in
  // dialect.encoding (records/keys/key_part.h): its part is the key's text that
  // groups, is checked for order and is written. A key past the list's end,
  // or with a whole part, takes its whole field.
  std::vector<KeyPart> key_parts;
};

// Positions are 1-based field positions from 1 to 100; other positions, or no
// item position, give CompactCode::kBadPositions before any file is opened. A field
// a record lacks reads as the empty text (a key) or 0 (an item). Counts are
// written once both files are open, for every result from then on.
// The same pass over a sorted stream the caller opened into an output it
// made, each named in reasons by the name given; both are closed on every
// path. Counts are written for every result but kBadPositions.
CompactResult compact_file(TextReader& sorted, const std::filesystem::path& sorted_name,
                           TextWriter& output, const std::filesystem::path& output_name,
                           std::span<const int> key_positions, std::span<const int> item_positions,
                           CompactCounts& counts, const CompactOptions& options = {});

// The same pass over sorted records handed over in blocks as a sort makes
// them (RecordSink), into an output the caller opened, whose reasons name
// `output_name` (and `sorted_name` the stream): each block is a piece
// compacted on options.pool (at once, on the caller's thread, without
// workers) and joined and written in order; options.first_line is written
// first. Once the pass has failed or stopped, blocks are dropped. finish()
// gives the result, as compact_file's, once the last block is in; the output
// is closed then.
class CompactStream : public RecordSink {
 public:
  CompactStream(TextWriter& output, const std::filesystem::path& sorted_name,
                const std::filesystem::path& output_name, std::span<const int> key_positions,
                std::span<const int> item_positions, CompactCounts& counts,
                const CompactOptions& options = {});
  ~CompactStream() override;
  CompactStream(const CompactStream&) = delete;
  CompactStream& operator=(const CompactStream&) = delete;

  void take(std::string& text, std::int64_t records) override;
  CompactResult finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What the pass writes of a group, for a writer of groups made elsewhere:
// a key text and the delimiter after it, the text quoted by RFC 4180 where
// the dialect says so and it needs it; the first line as the pass writes
// it; and the output closed, a write failure's reason (what the writer
// said) and a failed close named as the pass names them.
void append_key_text(std::string& out, std::string_view text, const CsvDialect& dialect);
// An item column of a group of `records` records: the count, the mean, or
// the value (`value` by exact decimals, else `number`).
void append_item_value(std::string& out, ItemOperation operation, bool exact, double number,
                       const ExactDecimal& value, std::int64_t records);
bool write_first_line(TextWriter& writer, std::string_view line);
CompactResult end_output(CompactResult result, TextWriter& writer,
                         const std::filesystem::path& output_path);

CompactResult compact_file(const std::filesystem::path& sorted_path,
                           const std::filesystem::path& output_path,
                           std::span<const int> key_positions, std::span<const int> item_positions,
                           CompactCounts& counts, const CompactOptions& options = {});

}  // namespace kelvorin
