/*
 * Reads item fields as numbers under the totals options and checks whole records by the same
 * rules. RecordCheck::check splits a line, tests its field count, then passes the item fields to
 * ItemReader::read in order and stops at the first fault. The count test and the split take their
 * limits from fields_needed and fields_read, which both build on counted_fields. Positions are
 * 1-based and become 0-based only to index the split fields.
 */
#include "compaction/item_reading.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compaction/amount_text.h"
#include "records/keys/key_table.h"
#include "records/numbers/numeric_value.h"

namespace kelvorin {

std::string_view operation_name(ItemOperation operation) {
  switch (operation) {
    case ItemOperation::kSum:
      return "sum";
    case ItemOperation::kMin:
      return "min";
    case ItemOperation::kMax:
      return "max";
    case ItemOperation::kMean:
      return "mean";
    case ItemOperation::kCount:
      return "count";
  }
  return "sum";
}

// An empty operations list passes too, since all_of over nothing is true.
bool TotalsOptions::plain() const {
  return !exact && !amounts && !strict &&
         std::all_of(operations.begin(), operations.end(),
                     [](ItemOperation op) { return op == ItemOperation::kSum; });
}

// Only one output is set: `value` with exact, `number` without. The faults are tested after any
// money reading, so they describe the reading that was kept.
ItemFault ItemReader::read(std::string_view field, double& number, ExactDecimal& value,
                           bool& whole) {
  ExactRead read = ExactRead::kOk;
  if (options_.exact) {
    read = read_exact(field, value, whole);
  } else {
    number = numeric_value(field, whole);
  }
  // Money notation only where the plain reading falls short.
  if (!whole && options_.amounts && amount_text(field, amount_)) {
    whole = true;
    if (options_.exact) {
      // The second reading's flag is dropped because amount_text has already accepted the field as
      // wholly a number.
      bool ignored = false;
      read = read_exact(amount_, value, ignored);
    } else {
      number = numeric_value(amount_);
    }
  }
  if (read == ExactRead::kNoExactValue) return ItemFault::kNoExactValue;
  if (read == ExactRead::kBeyondCapacity) return ItemFault::kBeyondCapacity;
  if (!whole && options_.strict) return ItemFault::kNotNumber;
  // A text such as 1e309 can be wholly a number and still overflow a double, so `whole` alone does
  // not catch it.
  if (options_.strict && !options_.exact && !std::isfinite(number)) return ItemFault::kNotFinite;
  return ItemFault::kNone;
}

namespace {

int highest_position(std::span<const int> key_positions, std::span<const int> item_positions) {
  int highest = 0;
  for (const int p : key_positions) highest = std::max(highest, p);
  for (const int p : item_positions) highest = std::max(highest, p);
  return highest;
}

// Keys + items as the count test has always counted them (one for each sum),
// with the other operations counted once for each column no sum reads.
int counted_fields(std::span<const int> key_positions, std::span<const int> item_positions,
                   const TotalsOptions& options) {
  // An item past the end of operations is a sum, so an empty list makes them all sums.
  const auto is_sum = [&](std::size_t i) {
    return i >= options.operations.size() || options.operations[i] == ItemOperation::kSum;
  };
  std::vector<int> summed;
  for (std::size_t i = 0; i < item_positions.size(); ++i) {
    if (is_sum(i)) summed.push_back(item_positions[i]);
  }
  // With key 1 and column 2 read as max and count, others is {2, 2}, then {2}, giving 2 fields;
  // adding a sum of column 2 empties others and still gives 2.
  std::vector<int> others;
  for (std::size_t i = 0; i < item_positions.size(); ++i) {
    if (!is_sum(i) && std::find(summed.begin(), summed.end(), item_positions[i]) == summed.end()) {
      others.push_back(item_positions[i]);
    }
  }
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  return static_cast<int>(key_positions.size() + summed.size() + others.size());
}

}  // namespace

// For key 1 and a sum of column 5 this is 2 without strict, but 5 with it.
int fields_needed(std::span<const int> key_positions, std::span<const int> item_positions,
                  const TotalsOptions& options) {
  const int counted = counted_fields(key_positions, item_positions, options);
  return options.strict ? std::max(counted, highest_position(key_positions, item_positions))
                        : counted;
}

// Either bound can be the larger: key 1 with column 2 summed three times counts 4 though the
// highest position is 2.
int fields_read(std::span<const int> key_positions, std::span<const int> item_positions,
                const TotalsOptions& options) {
  const int counted = counted_fields(key_positions, item_positions, options);
  return std::min(std::max(counted, highest_position(key_positions, item_positions)),
                  kMaxFieldPosition);
}

// The item positions and options are referred to, not copied, so the caller must keep both alive
// as long as the checker.
RecordCheck::RecordCheck(std::span<const int> key_positions, std::span<const int> item_positions,
                         const TotalsOptions& options, bool whole_numbers_only,
                         const CsvDialect& dialect)
    : items_(item_positions),
      options_(options),
      whole_numbers_only_(whole_numbers_only),
      needed_(fields_needed(key_positions, item_positions, options)),
      dialect_(dialect),
      split_limit_(fields_read(key_positions, item_positions, options)),
      reader_(options) {
  std::vector<int> wanted;
  for (const int p : item_positions) wanted.push_back(p - 1);
  fields_.want(wanted);
}

RecordFault RecordCheck::check(std::string_view line) {
  RecordFault fault;
  fields_.split(split_limit_, line, dialect_);
  if (fields_.count() < needed_) {
    fault.kind = RecordFault::Kind::kTooShort;
    fault.fields = fields_.count();
    fault.needed = needed_;
    return fault;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i < options_.operations.size() && options_.operations[i] == ItemOperation::kCount) {
      continue;
    }
    const std::string_view text = fields_[items_[i] - 1];
    double number = 0;
    ExactDecimal value;
    bool whole = false;
    const ItemFault item = reader_.read(text, number, value, whole);
    RecordFault::Kind kind = RecordFault::Kind::kNone;
    if (item == ItemFault::kBeyondCapacity) kind = RecordFault::Kind::kBeyondCapacity;
    if (item == ItemFault::kNoExactValue) kind = RecordFault::Kind::kNoExactValue;
    if (item == ItemFault::kNotFinite) kind = RecordFault::Kind::kNotFinite;
    // Tested last, so with whole_numbers_only a field not wholly a number is reported as
    // kNotNumber even if the reader named another fault. "12x" without strict reads without fault
    // and is caught only here.
    if (item == ItemFault::kNotNumber || (!whole && whole_numbers_only_)) {
      kind = RecordFault::Kind::kNotNumber;
    }
    if (kind != RecordFault::Kind::kNone) {
      fault.kind = kind;
      fault.field = items_[i];
      // Copied, so the fault stays valid after the line is gone.
      fault.text = std::string(text);
      return fault;
    }
  }
  return fault;
}

}  // namespace kelvorin
