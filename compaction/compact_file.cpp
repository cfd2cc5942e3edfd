#include "compaction/compact_file.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "compaction/exact_decimal.h"
#include "compaction/number_text.h"
#include "compaction/total_addition.h"
#include "records/files/text_file.h"
#include "records/keys/key_table.h"
#include "records/numbers/numeric_value.h"
#include "records/reasons.h"
#include "records/task_pool.h"
#include "records/text/field_views.h"
#include "records/text/rfc4180.h"
#include "records/text/shown_text.h"

namespace kelvorin {
namespace {

constexpr std::int64_t kProgressInterval = std::int64_t{1} << 16;
constexpr std::int64_t kStopCheckInterval = 4096;

std::optional<CompactResult> check_positions(std::span<const int> keys,
                                             std::span<const int> items) {
  if (items.empty()) return CompactResult{CompactCode::kBadPositions, "no item column"};
  for (const auto& [positions, what] : {std::pair{keys, "key"}, std::pair{items, "item"}}) {
    for (const int position : positions) {
      if (position < 1 || position > kMaxFieldPosition) {
        return CompactResult{
            CompactCode::kBadPositions,
            std::string(what) + " position " + std::to_string(position) + " outside 1 to 100"};
      }
    }
  }
  return std::nullopt;
}

template <typename Word>
Word load(const char* from) {
  Word word;
  std::memcpy(&word, from, sizeof word);
  return word;
}

// Digits only, at most 15 and no leading zero: an integer that numeric_value
// reads exactly, and whose order is that of its length, then its bytes.
bool plain_integer(std::string_view text) {
  if (text.empty() || text.size() > 15 || (text[0] == '0' && text.size() > 1)) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The sign of a byte-wise comparison as unsigned values (a prefix is
// smaller), eight bytes at a time and without a library call.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = load<std::uint64_t>(a.data() + i);
    std::uint64_t y = load<std::uint64_t>(b.data() + i);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y ? -1 : 1;
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Whether two texts are equal, with no library call for the short texts keys
// usually are: two overlapping loads from each end cover 4 to 16 bytes.
bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8 && n <= 16) {
    return load<std::uint64_t>(x) == load<std::uint64_t>(y) &&
           load<std::uint64_t>(x + n - 8) == load<std::uint64_t>(y + n - 8);
  }
  if (n >= 4 && n < 8) {
    return load<std::uint32_t>(x) == load<std::uint32_t>(y) &&
           load<std::uint32_t>(x + n - 4) == load<std::uint32_t>(y + n - 4);
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  return std::memcmp(x, y, n) == 0;
}

// Key k's text in its field: the key's part of it, the whole field when the
// key has none. Groups are runs of equal key texts wherever they are cut.
std::string_view key_text(std::string_view field, const std::vector<KeyPart>& parts, std::size_t k,
                          const CsvDialect& dialect) {
  return k < parts.size() && !parts[k].whole() ? key_part_of(field, parts[k], dialect.encoding)
                                               : field;
}

// An item column's running value, for every reading but today's sums.
struct Column {
  double number = 0;
  ExactDecimal value;
};

// The values of a piece's first group, read in its order but not added: the
// group may have begun in the piece before (see Pass::open_ends).
struct FirstGroup {
  std::vector<std::string> key_texts;
  // Item by item, record by record; a count's place holds nothing.
  std::vector<double> numbers;
  std::vector<ExactDecimal> values;  // beside numbers, for every reading but today's sums
  std::vector<char> whole;           // whether the item was wholly a number
  std::size_t records = 0;           // the records read whole
  // After a failure in the group: the items of the failing record read
  // before it, which the one pass had added before it failed.
  std::size_t failed_items = 0;
  bool ended = false;  // a record of another group came after it in the piece
};

// A piece's last group, left open: it may go on in the next piece.
struct OpenGroup {
  bool held = false;
  std::vector<std::string> key_texts;
  std::vector<double> totals;
  std::vector<Column> columns;
  std::int64_t records = 0;
};

// One forward pass; the caller owns the files and closes them.
class Pass {
 public:
  Pass(std::span<const int> keys, std::span<const int> items, CompactCounts& counts,
       const CompactOptions& options)
      : keys_(keys),
        items_(items),
        counts_(counts),
        options_(options),
        needed_(fields_needed(keys, items, options.totals)),
        split_limit_(fields_read(keys, items, options.totals)),
        dialect_(options.dialect),
        parts_(options.key_parts),
        key_texts_(keys.size()),
        key_values_(keys.size()),
        next_key_values_(keys.size()),
        totals_(items.size()),
        plain_(options.totals.plain()),
        reader_(options.totals),
        columns_(items.size()) {
    std::vector<int> wanted;
    for (const int position : keys) wanted.push_back(position - 1);
    for (const int position : items) wanted.push_back(position - 1);
    fields_.want(wanted);
  }

  // Records from `records` (read() and error() as RecordReader's), lines to
  // `writer` (write_line() and error() as TextWriter's).
  template <typename Records, typename Writer>
  CompactResult run(Records& records, Writer& writer) {
    std::string_view line;  // the fields are views into it until the next read
    bool holding = false;
    for (;;) {
      if (counts_.inrec % kStopCheckInterval == 0 && options_.stop != nullptr &&
          options_.stop->load(std::memory_order_relaxed)) {
        return {CompactCode::kInterrupted, std::string(reasons::kCompactionInterrupted)};
      }
      const ReadStatus status = records.read(line);
      if (status == ReadStatus::kEnd) break;
      if (status == ReadStatus::kError) return {CompactCode::kReadFailed, records.error()};
      ++counts_.inrec;
      report_progress(false);
      fields_.split(split_limit_, line, dialect_);
      line_ = line;
      if (fields_.count() < needed_) return too_short();
      if (holding && same_keys()) {
        if (deferring_) {
          if (auto fault = defer_record()) return *fault;
          continue;
        }
        if (auto fault = plain_ ? add_record() : take_record(false)) return *fault;
        continue;
      }
      // A record of the group before has the same key texts: only the first
      // record of a group can be out of order, and it is compared with them.
      if (holding && options_.order_keys != nullptr && !after_group()) {
        return {CompactCode::kReadFailed,
                "record " + std::to_string(counts_.inrec) + " is out of order"};
      }
      if (deferring_) {
        deferring_ = false;
        first_.ended = true;
      } else if (holding && !write_group(writer)) {
        return {CompactCode::kWriteFailed, writer.error()};
      }
      for (std::size_t k = 0; k < keys_.size(); ++k) key_texts_[k].assign(key_field(k));
      if (options_.order_keys != nullptr) key_values_.swap(next_key_values_);
      if (open_ends_ && !holding) {
        deferring_ = true;
        first_.key_texts = key_texts_;
        if (auto fault = defer_record()) return *fault;
        holding = true;
        continue;
      }
      if (plain_) {
        start_group();
      } else if (auto fault = take_record(true)) {
        return *fault;
      }
      holding = true;
    }
    if (holding && !deferring_) {
      if (open_ends_) {
        keep_open();
      } else if (!write_group(writer)) {
        return {CompactCode::kWriteFailed, writer.error()};
      }
    }
    report_progress(true);
    return {};
  }

  // For a piece of a stream cut anywhere between records: the first group's
  // values are kept in first() instead of added (it may have begun in the
  // piece before), and the last group is left in open() instead of written
  // (it may go on in the next). The writer's pass takes them in the stream's
  // order with join() and adopt(), so every addition is the one pass's.
  void open_ends() { open_ends_ = true; }
  FirstGroup& first() { return first_; }
  OpenGroup& open() { return open_; }

  // The writer's pass: adds a piece's first group, whose records are
  // `record(0)`, `record(1)`, ... and come after `records_before` records of
  // the stream, to the group held when their key texts are the same, else
  // writes that group and starts one; writes the group if it ended in the
  // piece. A failure is the one pass's: counts and the failing record set.
  template <typename Record, typename Writer>
  std::optional<CompactResult> join(const FirstGroup& first, const Record& record,
                                    std::int64_t records_before, Writer& writer) {
    const std::size_t n = items_.size();
    const std::size_t kept = first.records + (first.failed_items > 0 ? 1 : 0);
    for (std::size_t r = 0; r < kept; ++r) {
      counts_.inrec = records_before + static_cast<std::int64_t>(r) + 1;
      line_ = record(r);
      bool starts = false;
      if (r == 0 && !(joined_held_ && key_texts_ == first.key_texts)) {
        if (joined_held_ && !write_group(writer)) {
          return CompactResult{CompactCode::kWriteFailed, writer.error()};
        }
        key_texts_ = first.key_texts;
        group_records_ = 0;
        joined_held_ = true;
        starts = true;
      }
      ++group_records_;
      const std::size_t items = r < first.records ? n : first.failed_items;
      for (std::size_t i = 0; i < items; ++i) {
        const std::size_t at = r * n + i;
        if (!plain_ && operation(i) == ItemOperation::kCount) continue;
        if (first.whole[at] == 0) {
          // The first one's text is kept: only then are the fields needed.
          if (counts_.not_numbers == 0) fields_.split(split_limit_, line_, dialect_);
          note_not_number(i);
        }
        if (plain_) {
          if (starts) {
            totals_[i] = first.numbers[at];
          } else if (auto fault = add_number(totals_[i], first.numbers[at], i)) {
            return fault;
          }
        } else if (auto fault = apply_item(i, first.numbers[at], first.values[at], starts)) {
          return fault;
        }
      }
    }
    if (first.ended && joined_held_) {
      joined_held_ = false;
      if (!write_group(writer)) return CompactResult{CompactCode::kWriteFailed, writer.error()};
    }
    return std::nullopt;
  }

  // The writer's pass: holds a piece's last group, which the next pieces may
  // go on.
  void adopt(OpenGroup& open) {
    key_texts_.swap(open.key_texts);
    totals_.swap(open.totals);
    columns_.swap(open.columns);
    group_records_ = open.records;
    joined_held_ = true;
  }

  // The writer's pass at the stream's end: writes the group held.
  template <typename Writer>
  std::optional<CompactResult> write_held(Writer& writer) {
    if (joined_held_ && !write_group(writer)) {
      return CompactResult{CompactCode::kWriteFailed, writer.error()};
    }
    joined_held_ = false;
    return std::nullopt;
  }

 private:
  void report_progress(bool at_end) {
    if (options_.progress && (at_end || counts_.inrec % kProgressInterval == 0)) {
      options_.progress(counts_.inrec);
    }
  }

  CompactResult too_short() {
    keep_failed_record();
    return {CompactCode::kRecordTooShort, "ERROR SORTED RECORD " + std::to_string(counts_.inrec) +
                                              " TOO SHORT: " + std::to_string(fields_.count()) +
                                              " FIELDS, " + std::to_string(needed_) + " NEEDED"};
  }

  // The record a failure is about, for the caller to find in the input.
  void keep_failed_record() {
    std::string_view record = line_;
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    counts_.failed_record.assign(record);
  }

  void note_not_number(std::size_t item) {
    if (counts_.not_numbers++ == 0) {
      counts_.first_not_number_field = items_[item];
      counts_.first_not_number.assign(field(items_[item]));
    }
  }

  std::string at_record() const { return " at sorted record " + std::to_string(counts_.inrec); }

  CompactResult item_failure(CompactCode code, std::size_t item, std::string_view what) {
    keep_failed_record();
    counts_.failure_what.assign(what);
    return {code, std::string(what) + at_record() + " field " + std::to_string(items_[item]) + " " +
                      quoted_data(field(items_[item]))};
  }

  // "<before><field position><after> at sorted record N".
  CompactResult total_failure(CompactCode code, std::size_t item, std::string_view before,
                              std::string_view after) {
    keep_failed_record();
    counts_.failure_what = std::string(before) + std::to_string(items_[item]) + std::string(after);
    return {code, counts_.failure_what + at_record()};
  }

  ItemOperation operation(std::size_t item) const {
    const std::vector<ItemOperation>& operations = options_.totals.operations;
    return item < operations.size() ? operations[item] : ItemOperation::kSum;
  }

  // Every reading other than today's sums: a record starts its group (first)
  // or joins it.
  std::optional<CompactResult> take_record(bool first) {
    group_records_ = first ? 1 : group_records_ + 1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (operation(i) == ItemOperation::kCount) continue;
      double number = 0;
      ExactDecimal value;
      bool whole = false;
      if (auto fault = read_item(i, number, value, whole)) return fault;
      if (!whole) note_not_number(i);
      if (auto fault = apply_item(i, number, value, first)) return fault;
    }
    return std::nullopt;
  }

  // A piece's first group: the record's values kept in their order.
  std::optional<CompactResult> defer_record() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      double number = 0;
      ExactDecimal value;
      bool whole = true;
      if (plain_) {
        number = numeric_value(field(items_[i]), whole);
      } else if (operation(i) != ItemOperation::kCount) {
        if (auto fault = read_item(i, number, value, whole)) {
          first_.failed_items = i;
          return fault;
        }
      }
      first_.numbers.push_back(number);
      if (!plain_) first_.values.push_back(value);
      first_.whole.push_back(whole ? 1 : 0);
    }
    ++first_.records;
    return std::nullopt;
  }

  // The group held goes to open(), for the next piece.
  void keep_open() {
    open_.held = true;
    open_.key_texts.swap(key_texts_);
    open_.totals.swap(totals_);
    open_.columns.swap(columns_);
    open_.records = group_records_;
  }

  std::optional<CompactResult> read_item(std::size_t i, double& number, ExactDecimal& value,
                                         bool& whole) {
    switch (reader_.read(field(items_[i]), number, value, whole)) {
      case ItemFault::kNone:
        return std::nullopt;
      case ItemFault::kNotNumber:
        return item_failure(CompactCode::kItemNotNumber, i, "not wholly a number");
      case ItemFault::kNotFinite:
        return item_failure(CompactCode::kItemNotNumber, i, kNotFiniteNumber);
      case ItemFault::kBeyondCapacity:
        return item_failure(CompactCode::kBeyondCapacity, i, kBeyondExactCapacity);
      case ItemFault::kNoExactValue:
        return item_failure(CompactCode::kBeyondCapacity, i, "no exact value");
    }
    return std::nullopt;
  }

  // An item's value starts its column (first) or goes into it.
  std::optional<CompactResult> apply_item(std::size_t i, double number, const ExactDecimal& value,
                                          bool first) {
    const ItemOperation op = operation(i);
    Column& column = columns_[i];
    if (first) {
      column.number = number;
      column.value = value;
      return std::nullopt;
    }
    const bool exact = options_.totals.exact;
    const bool sum = op == ItemOperation::kSum || op == ItemOperation::kMean;
    if (exact && sum) {
      if (!add_exact(column.value, value)) {
        return total_failure(CompactCode::kBeyondCapacity, i, "total of field ",
                             " " + std::string(kBeyondExactCapacity));
      }
    } else if (exact) {
      if (op == ItemOperation::kMin ? value < column.value : column.value < value) {
        column.value = value;
      }
    } else if (sum) {
      if (auto fault = add_number(column.number, number, i)) return fault;
    } else if (op == ItemOperation::kMin ? number < column.number : column.number < number) {
      column.number = number;
    }
    return std::nullopt;
  }

  std::optional<CompactResult> add_number(double& total, double number, std::size_t item) {
    switch (add_to_total(total, number)) {
      case AdditionFault::kNone:
        return std::nullopt;
      case AdditionFault::kOverflow:
        return total_failure(CompactCode::kOverflow, item, "total of field ", " overflows");
      case AdditionFault::kInvalid:
        return total_failure(CompactCode::kInvalidOperation, item,
                             "infinities of opposite sign in the total of field ", "");
    }
    return std::nullopt;
  }

  void append_column(std::size_t item) {
    const Column& column = columns_[item];
    append_item_value(out_line_, operation(item), options_.totals.exact, column.number,
                      column.value, group_records_);
  }

  // The field at a 1-based position; one the record lacks reads as empty,
  // never as a field of an earlier record.
  std::string_view field(int position) const { return fields_[position - 1]; }

  // Key k's text in the record read: its part of its field.
  std::string_view key_field(std::size_t k) const {
    return key_text(field(keys_[k]), parts_, k, dialect_);
  }

  // Whether the record read goes after the group held, as compare_key_texts
  // orders them; a numeric key's text is read once, when first compared, and
  // kept with the group.
  bool after_group() {
    const KeyTable& order = *options_.order_keys;
    const auto count =
        std::min(keys_.size(), static_cast<std::size_t>(std::clamp(order.keycount, 0, kMaxKeys)));
    // The keys before the first one same_keys() found apart have the same texts.
    for (std::size_t k = 0; k < count; ++k) {
      next_key_values_[k] = k < apart_ ? key_values_[k] : std::nullopt;
    }
    for (std::size_t k = apart_; k < count; ++k) {
      int result = 0;
      if (order.attr[k] == KeyAttribute::kCharacter) {
        result = compare_bytes(key_texts_[k], key_field(k));
      } else if (const std::string_view held = key_texts_[k], read = key_field(k);
                 plain_integer(held) && plain_integer(read)) {
        result = held.size() != read.size() ? (held.size() < read.size() ? -1 : 1)
                                            : compare_bytes(held, read);
      } else {
        if (!key_values_[k]) key_values_[k] = numeric_value(key_texts_[k]);
        next_key_values_[k] = numeric_value(key_field(k));
        result = compare_numbers(*key_values_[k], *next_key_values_[k]);
      }
      if (result != 0) return (result < 0) == (order.order[k] == KeyOrder::kAscending);
    }
    return true;
  }

  // Notes the first key whose text differs in apart_.
  bool same_keys() {
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (!same_text(key_field(k), key_texts_[k])) {
        apart_ = k;
        return false;
      }
    }
    return true;
  }

  // A new group starts from the record's own values, not from zero.
  void start_group() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      bool whole = false;
      totals_[i] = numeric_value(field(items_[i]), whole);
      if (!whole) note_not_number(i);
    }
  }

  std::optional<CompactResult> add_record() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      bool whole = false;
      const double number = numeric_value(field(items_[i]), whole);
      if (!whole) note_not_number(i);
      if (auto fault = add_number(totals_[i], number, i)) return fault;
    }
    return std::nullopt;
  }

  // Each key text and its delimiter, then the totals joined by delimiters,
  // then the line end.
  template <typename Writer>
  bool write_group(Writer& writer) {
    out_line_.clear();
    const char delimiter = dialect_.delimiter;
    for (const std::string& text : key_texts_) append_key_text(out_line_, text, dialect_);
    for (std::size_t i = 0; i < totals_.size(); ++i) {
      if (i > 0) out_line_.push_back(delimiter);
      if (plain_) {
        append_total(out_line_, totals_[i]);
      } else {
        append_column(i);
      }
    }
    // The line is written as one piece; a line feed inside a quoted key
    // text stays a bare line feed.
    if (!writer.write_line(out_line_)) return false;
    ++counts_.outrec;
    return true;
  }

  std::span<const int> keys_;
  std::span<const int> items_;
  CompactCounts& counts_;
  const CompactOptions& options_;
  const int needed_;
  const int split_limit_;
  const CsvDialect dialect_;
  const std::vector<KeyPart> parts_;
  FieldViews fields_;
  std::vector<std::string> key_texts_;
  // With options.order_keys: the numeric keys' values, once read.
  std::vector<std::optional<double>> key_values_;
  std::vector<std::optional<double>> next_key_values_;
  std::size_t apart_ = 0;  // the first key of the record read apart from the group's
  std::vector<double> totals_;
  std::string out_line_;
  std::string_view line_;  // the record being read
  // Every other reading: one column per item (the operation's running value).
  const bool plain_;
  ItemReader reader_;
  std::vector<Column> columns_;
  std::int64_t group_records_ = 0;
  // A piece's pass (open_ends): its first group as read, its last left open.
  bool open_ends_ = false;
  bool deferring_ = false;  // reading the first group's records
  FirstGroup first_;
  OpenGroup open_;
  // The writer's pass (join): a group is held across pieces.
  bool joined_held_ = false;
};

}  // namespace

namespace {

// Sorted records cut between two records, anywhere: a group may run on from
// one piece into the next (Pass::open_ends).
struct Piece {
  std::string bytes;                // the records as read, one after the other
  std::vector<std::size_t> ends;    // where each record ends in bytes
  std::int64_t records_before = 0;  // records of the stream before the piece
  // Handed over whole (CompactStream): the records the bytes hold, and
  // whether they are cut by RFC 4180 rather than at each line feed.
  std::int64_t handed = -1;
  bool rfc4180 = false;
  bool done = false;  // compacted, to be joined
  std::string out;    // its whole groups' lines, line ends made
  CompactCounts counts;
  CompactResult result;
  FirstGroup first;
  OpenGroup open;

  std::string_view record(std::size_t r) const {
    const std::size_t begin = r == 0 ? 0 : ends[r - 1];
    return std::string_view(bytes).substr(begin, ends[r] - begin);
  }
  // Lines handed over a block at a time: each ends after its line feed, the
  // stream's last one perhaps at the end of the bytes.
  void find_line_ends() {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t feed = std::string_view(bytes).find('\n', at);
      at = feed == std::string_view::npos ? bytes.size() : feed + 1;
      ends.push_back(at);
    }
  }
  // Records over lines, each as RecordReader gives it: the CR of its last
  // line's CR LF dropped. False when the bytes end inside quotes.
  bool find_record_ends(const CsvDialect& dialect) {
    const Rfc4180Cutter cutter(dialect);
    std::string kept;  // the bytes less the CRs dropped, once one is
    std::int64_t lines = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = cutter.record_end(bytes, at, lines);
      if (end == std::string::npos) return false;
      const bool drop = end - at >= 2 && bytes[end - 1] == '\n' && bytes[end - 2] == '\r';
      if (drop && kept.empty() && !ends.empty()) kept.assign(bytes, 0, ends.back());
      if (drop || !kept.empty()) {
        kept.append(bytes, at, end - at - (drop ? 2 : 0));
        if (drop) kept.push_back('\n');
        ends.push_back(kept.size());
      } else {
        ends.push_back(end);
      }
      at = end;
    }
    if (!kept.empty()) bytes.swap(kept);
    return true;
  }
};

// The records of a piece, as a RecordReader gives them.
class PieceRecords {
 public:
  explicit PieceRecords(const Piece& piece) : piece_(piece) {}
  ReadStatus read(std::string_view& record) {
    if (next_ == piece_.ends.size()) return ReadStatus::kEnd;
    record = piece_.record(next_++);
    return ReadStatus::kLine;
  }
  const std::string& error() const { return no_error_; }

 private:
  const Piece& piece_;
  std::size_t next_ = 0;
  std::string no_error_;
};

// A piece's lines, kept in memory until the pieces before it are written.
class PieceLines {
 public:
  PieceLines(std::string& out, std::string_view line_end) : out_(out), line_end_(line_end) {}
  bool write_line(std::string_view body) {
    out_.append(body);
    out_.append(line_end_);
    return true;
  }
  const std::string& error() const { return no_error_; }

 private:
  std::string& out_;
  std::string_view line_end_;
  std::string no_error_;
};

// A piece is closed once it holds this much, at the end of a record.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// The pieces of a pass compacted on the pool's workers (inline without
// any) and joined in their order by whichever task ends a piece that is next,
// so that joining runs beside whatever hands the pieces over; what it
// reports is what the one pass would have: the first failure in the
// stream's order, its counts and the lines before it.
class PieceStream {
 public:
  PieceStream(TextWriter& writer, std::span<const int> keys, std::span<const int> items,
              CompactCounts& counts, const CompactOptions& options)
      : writer_(writer),
        keys_(keys),
        items_(items),
        counts_(counts),
        options_(options),
        piece_options_(options),
        most_in_flight_(
            2 * std::max<std::size_t>(options.pool != nullptr ? options.pool->workers() : 0, 1)),
        joined_(keys, items, counts, options),
        tasks_(options.pool) {
    piece_options_.progress = nullptr;
  }
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;
  // Pieces in flight end before their memory goes.
  ~PieceStream() { tasks_.wait(); }

  // Starts the piece's task once fewer than the most are in flight, and
  // after a stop (when `stop_seen`) waits for those in flight. False, the
  // piece dropped, once the pass has ended: drain() says how.
  bool add(std::unique_ptr<Piece> piece, bool stop_seen = true) {
    Piece* const p = piece.get();
    {
      std::unique_lock lock(mutex_);
      joined_one_.wait(lock, [&] { return ended_ || waiting_.size() < most_in_flight_; });
      if (ended_) return false;
      p->counts.inrec = p->records_before;
      if (!spare_out_.empty()) {
        p->out = std::move(spare_out_.back());
        spare_out_.pop_back();
      }
      waiting_.push_back(std::move(piece));
    }
    tasks_.run([this, p] {
      compact(*p);
      piece_done(*p);
    });
    if (stop_seen && stopped()) {
      // The pieces before the stop are written, as far as the first failure.
      tasks_.wait();
      const std::lock_guard lock(mutex_);
      if (!ended_) {
        ended_ =
            CompactResult{CompactCode::kInterrupted, std::string(reasons::kCompactionInterrupted)};
      }
      return false;
    }
    return true;
  }
  // Waits for every piece to be compacted and joined: the failure or stop
  // that ended the pass, if one did.
  std::optional<CompactResult> drain() {
    tasks_.wait();
    const std::lock_guard lock(mutex_);
    return ended_;
  }
  // A string of a piece joined, emptied, for the next piece's bytes: their
  // memory is taken once. Empty when there is none.
  std::string spare() {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string text = std::move(spare_.back());
    spare_.pop_back();
    return text;
  }
  // After the last piece: the group still held is written.
  CompactResult finish() {
    if (auto failed = drain()) return *failed;
    if (auto failed = joined_.write_held(writer_)) return *failed;
    if (options_.progress) options_.progress(counts_.inrec);
    return {};
  }

 private:
  bool stopped() const {
    return options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed);
  }

  // The task's work: the piece's records cut and compacted.
  void compact(Piece& piece) const {
    try {
      if (piece.ends.empty()) {
        if (!piece.rfc4180) {
          piece.find_line_ends();
        } else if (!piece.find_record_ends(piece_options_.dialect)) {
          piece.result = {CompactCode::kReadFailed, "a quoted field has no closing quote"};
          return;
        }
      }
      if (piece.handed >= 0 && std::ssize(piece.ends) != piece.handed) {
        piece.result = {CompactCode::kReadFailed,
                        std::to_string(piece.ends.size()) + " records where " +
                            std::to_string(piece.handed) + " were handed over"};
        return;
      }
      PieceRecords source(piece);
      PieceLines out(piece.out, writer_.line_end());
      Pass pass(keys_, items_, piece.counts, piece_options_);
      pass.open_ends();
      piece.result = pass.run(source, out);
      piece.first = std::move(pass.first());
      piece.open = std::move(pass.open());
    } catch (const std::bad_alloc&) {
      piece.result = {CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
    }
  }

  // The piece is compacted: the pieces that are next and compacted are
  // joined here, unless another thread is joining them, which then takes
  // this one too.
  void piece_done(Piece& piece) {
    {
      const std::lock_guard lock(mutex_);
      piece.done = true;
      if (joining_) return;
      joining_ = true;
    }
    for (;;) {
      std::unique_ptr<Piece> next;
      bool skip = false;
      {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty() || !waiting_.front()->done) {
          joining_ = false;
          return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
        skip = ended_.has_value();
      }
      std::optional<CompactResult> failed;
      if (!skip) {
        try {
          failed = join(*next);
        } catch (const std::bad_alloc&) {
          failed = CompactResult{CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
        }
      }
      next->bytes.clear();
      next->out.clear();
      const std::lock_guard lock(mutex_);
      if (spare_.size() < most_in_flight_) spare_.push_back(std::move(next->bytes));
      if (spare_out_.size() < most_in_flight_) spare_out_.push_back(std::move(next->out));
      if (failed && !ended_) ended_ = std::move(failed);
      joined_one_.notify_all();
    }
  }

  // Joins a compacted piece to the group held and writes it; a failure ends
  // the pass.
  std::optional<CompactResult> join(Piece& piece) {
    if (piece.result.code == CompactCode::kReadFailed) return std::move(piece.result);
    if (auto failed = joined_.join(
            piece.first, [&piece](std::size_t r) { return piece.record(r); }, piece.records_before,
            writer_)) {
      return failed;
    }
    counts_.inrec = piece.counts.inrec;
    counts_.outrec += piece.counts.outrec;
    if (counts_.not_numbers == 0) {
      counts_.first_not_number_field = piece.counts.first_not_number_field;
      counts_.first_not_number = piece.counts.first_not_number;
    }
    counts_.not_numbers += piece.counts.not_numbers;
    if (!writer_.write_verbatim(piece.out))
      return CompactResult{CompactCode::kWriteFailed, writer_.error()};
    if (!piece.result.ok()) {
      counts_.failed_record = piece.counts.failed_record;
      counts_.failure_what = piece.counts.failure_what;
      return std::move(piece.result);
    }
    if (piece.open.held) joined_.adopt(piece.open);
    if (options_.progress) options_.progress(counts_.inrec);
    // The pieces may all be compacted before the stop is seen by a task.
    if (stopped()) {
      return CompactResult{CompactCode::kInterrupted, std::string(reasons::kCompactionInterrupted)};
    }
    return std::nullopt;
  }

  TextWriter& writer_;
  std::span<const int> keys_;
  std::span<const int> items_;
  CompactCounts& counts_;
  const CompactOptions& options_;
  CompactOptions piece_options_;
  const std::size_t most_in_flight_;
  // The groups that run from piece to piece are added up here, by one
  // joining thread at a time.
  Pass joined_;
  std::mutex mutex_;
  std::condition_variable joined_one_;
  std::deque<std::unique_ptr<Piece>> waiting_;  // started and not joined, in order
  std::vector<std::string> spare_;              // bytes of pieces joined, for reuse
  std::vector<std::string> spare_out_;          // their lines' memory
  bool joining_ = false;
  std::optional<CompactResult> ended_;
  TaskGroup tasks_;  // last: its tasks end before the rest goes
};

// The pass with the stream cut into pieces (PieceStream). Without RFC 4180
// records are lines, read from `lines` a block at a time.
CompactResult compact_in_pieces(RecordReader& records, TextReader* lines, TextWriter& writer,
                                std::span<const int> keys, std::span<const int> items,
                                CompactCounts& counts, const CompactOptions& options) {
  PieceStream pieces(writer, keys, items, counts, options);
  auto piece = std::make_unique<Piece>();
  std::int64_t read = 0;  // records handed to pieces
  std::int64_t in_piece = 0;
  for (;;) {
    std::string_view block;
    const std::int64_t lines_before = lines != nullptr ? lines->lines() : 0;
    const ReadStatus status = lines != nullptr ? lines->read_lines(block) : records.read(block);
    if (status == ReadStatus::kEnd) break;
    if (status == ReadStatus::kError) {
      // The records before the failure are compacted first, as in one pass.
      piece->records_before = read - in_piece;
      if (in_piece > 0) (void)pieces.add(std::move(piece), false);
      if (auto failed = pieces.drain()) return *failed;
      return {CompactCode::kReadFailed, lines != nullptr ? lines->error() : records.error()};
    }
    piece->bytes.append(block);
    const std::int64_t taken = lines != nullptr ? lines->lines() - lines_before : 1;
    if (lines == nullptr) piece->ends.push_back(piece->bytes.size());
    read += taken;
    in_piece += taken;
    if (piece->bytes.size() >= kPieceBytes) {
      piece->records_before = read - in_piece;
      if (!pieces.add(std::move(piece))) return *pieces.drain();
      piece = std::make_unique<Piece>();
      in_piece = 0;
    }
  }
  piece->records_before = read - in_piece;
  if (in_piece > 0) (void)pieces.add(std::move(piece), false);
  return pieces.finish();
}

}  // namespace

void append_item_value(std::string& out, ItemOperation operation, bool exact, double number,
                       const ExactDecimal& value, std::int64_t records) {
  switch (operation) {
    case ItemOperation::kCount:
      out.append(std::to_string(records));
      return;
    case ItemOperation::kMean:
      if (exact) {
        append_exact_mean(out, value, records);
      } else {
        append_total(out, number / static_cast<double>(records));
      }
      return;
    default:
      if (exact) {
        append_exact(out, value);
      } else {
        append_total(out, number);
      }
      return;
  }
}

void append_key_text(std::string& out, std::string_view text, const CsvDialect& dialect) {
  if (dialect.rfc4180) {
    append_rfc4180_field(out, text, dialect);
  } else {
    out.append(text);
  }
  out.push_back(dialect.delimiter);
}

bool write_first_line(TextWriter& writer, std::string_view line) {
  if (!line.empty() && line.back() == '\n')
    return writer.write_line(line.substr(0, line.size() - 1));
  return writer.write(line);
}

CompactResult end_output(CompactResult result, TextWriter& writer,
                         const std::filesystem::path& output_path) {
  if (result.code == CompactCode::kWriteFailed) {
    result.reason = reasons::cannot_write(output_path, result.reason);
  }
  const bool output_closed = writer.close();
  if (!result.ok()) {
    if (!output_closed && result.code != CompactCode::kWriteFailed) {
      result.reason += "; " + reasons::cannot_write(output_path, writer.error());
    }
    return result;
  }
  if (!output_closed) {
    return {CompactCode::kWriteFailed, reasons::cannot_write(output_path, writer.error())};
  }
  return result;
}

namespace {

// The pass's result with its reasons naming the files, once the output is
// closed; the lines of the groups completed before a failure stay in the
// output, so it is closed properly on every path.
CompactResult pass_ended(CompactResult result, TextWriter& writer,
                         const std::filesystem::path& sorted_path,
                         const std::filesystem::path& output_path, const CompactCounts& counts,
                         const CompactOptions& options) {
  if (result.code == CompactCode::kReadFailed) {
    result.reason = reasons::cannot_read(sorted_path, result.reason);
  } else if (result.ok() && options.expected_records >= 0 &&
             counts.inrec != options.expected_records) {
    // A sorted file that lost or gained lines must not pass for a result.
    result = {CompactCode::kReadFailed,
              reasons::wrong_record_count(sorted_path, counts.inrec, options.expected_records)};
  }
  return end_output(std::move(result), writer, output_path);
}

// The pass from an open sorted stream into an open output; both are closed
// on every path, and reasons name them.
CompactResult compact(TextReader& reader, const std::filesystem::path& sorted_path,
                      TextWriter& writer, const std::filesystem::path& output_path,
                      std::span<const int> key_positions, std::span<const int> item_positions,
                      CompactCounts& counts, const CompactOptions& options) {
  counts = {};
  reader.keep_carriage_returns(options.dialect.rfc4180);
  CompactResult result = CompactResult{CompactCode::kWriteFailed, writer.error()};
  if (options.first_line.empty() || write_first_line(writer, options.first_line)) {
    RecordReader records(reader, options.dialect);
    result = options.pool != nullptr && options.pool->workers() > 1 && options.order_keys == nullptr
                 ? compact_in_pieces(records, options.dialect.rfc4180 ? nullptr : &reader, writer,
                                     key_positions, item_positions, counts, options)
                 : Pass(key_positions, item_positions, counts, options).run(records, writer);
  }
  const bool sorted_closed = reader.close();
  result = pass_ended(std::move(result), writer, sorted_path, output_path, counts, options);
  if (result.ok() && !sorted_closed) {
    return {CompactCode::kReadFailed, reasons::cannot_close(sorted_path, reader.error())};
  }
  return result;
}

CompactResult guarded(const std::function<CompactResult()>& pass) {
  // The engine reports, never throws: a group or line too large for memory
  // ends the pass with its own result.
  try {
    return pass();
  } catch (const std::bad_alloc&) {
    return {CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
  }
}

}  // namespace

CompactResult compact_file(TextReader& sorted, const std::filesystem::path& sorted_name,
                           TextWriter& output, const std::filesystem::path& output_name,
                           std::span<const int> key_positions, std::span<const int> item_positions,
                           CompactCounts& counts, const CompactOptions& options) {
  if (auto bad = check_positions(key_positions, item_positions)) {
    (void)output.close();
    (void)sorted.close();
    return *bad;
  }
  return guarded([&] {
    return compact(sorted, sorted_name, output, output_name, key_positions, item_positions, counts,
                   options);
  });
}

CompactResult compact_file(const std::filesystem::path& sorted_path,
                           const std::filesystem::path& output_path,
                           std::span<const int> key_positions, std::span<const int> item_positions,
                           CompactCounts& counts, const CompactOptions& options) {
  if (auto bad = check_positions(key_positions, item_positions)) return *bad;
  return guarded([&]() -> CompactResult {
    Env& env = options.env != nullptr ? *options.env : Env::real();
    const std::filesystem::path& output_name =
        options.output_name.empty() ? output_path : options.output_name;
    TextReader reader(env);
    if (!reader.open(sorted_path)) {
      return {CompactCode::kSortedNotOpened, reasons::cannot_open(sorted_path, reader.error())};
    }
    TextWriter writer(env);
    if (!writer.create(output_path)) {
      return {CompactCode::kOutputNotCreated, reasons::cannot_create(output_name, writer.error())};
    }
    return compact(reader, sorted_path, writer, output_name, key_positions, item_positions, counts,
                   options);
  });
}

struct CompactStream::State {
  State(TextWriter& output, const std::filesystem::path& sorted, const std::filesystem::path& name,
        std::span<const int> key_positions, std::span<const int> item_positions,
        CompactCounts& pass_counts, const CompactOptions& pass_options)
      : writer(output),
        sorted_name(sorted),
        output_name(name),
        keys(key_positions.begin(), key_positions.end()),
        items(item_positions.begin(), item_positions.end()),
        counts(pass_counts),
        options(pass_options) {}

  TextWriter& writer;
  std::filesystem::path sorted_name;
  std::filesystem::path output_name;
  std::vector<int> keys;
  std::vector<int> items;
  CompactCounts& counts;
  CompactOptions options;
  std::optional<PieceStream> pieces;  // of keys, items and options above
  std::optional<CompactResult> ended;
  std::int64_t handed = 0;  // records handed over so far
};

CompactStream::CompactStream(TextWriter& output, const std::filesystem::path& sorted_name,
                             const std::filesystem::path& output_name,
                             std::span<const int> key_positions,
                             std::span<const int> item_positions, CompactCounts& counts,
                             const CompactOptions& options)
    : state_(std::make_unique<State>(output, sorted_name, output_name, key_positions,
                                     item_positions, counts, options)) {
  State& s = *state_;
  s.counts = {};
  if (auto bad = check_positions(key_positions, item_positions)) {
    s.ended = std::move(*bad);
    return;
  }
  try {
    if (!s.options.first_line.empty() && !write_first_line(s.writer, s.options.first_line)) {
      s.ended = CompactResult{CompactCode::kWriteFailed, s.writer.error()};
      return;
    }
    s.pieces.emplace(s.writer, s.keys, s.items, s.counts, s.options);
  } catch (const std::bad_alloc&) {
    s.ended = CompactResult{CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
  }
}

CompactStream::~CompactStream() = default;

void CompactStream::take(std::string& text, std::int64_t records) {
  State& s = *state_;
  if (s.ended) return;
  try {
    auto piece = std::make_unique<Piece>();
    piece->bytes = std::move(text);
    text = s.pieces->spare();
    piece->handed = records;
    piece->rfc4180 = s.options.dialect.rfc4180;
    piece->records_before = s.handed;
    s.handed += records;
    if (!s.pieces->add(std::move(piece))) s.ended = s.pieces->drain();
  } catch (const std::bad_alloc&) {
    s.ended = CompactResult{CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
  }
}

CompactResult CompactStream::finish() {
  State& s = *state_;
  if (!s.ended) {
    try {
      s.ended = s.pieces->finish();
    } catch (const std::bad_alloc&) {
      s.ended = CompactResult{CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
    }
  }
  // Every piece's task has ended before the output closes.
  s.pieces.reset();
  if (s.ended->code == CompactCode::kBadPositions) {
    (void)s.writer.close();
    return std::move(*s.ended);
  }
  return pass_ended(std::move(*s.ended), s.writer, s.sorted_name, s.output_name, s.counts,
                    s.options);
}

}  // namespace kelvorin
