// How the compaction reads an item field and what each item's column shows:
// the options beyond today's double sums, and the one reading of an item that
// both the compaction and the search for a record's input line use.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compaction/exact_decimal.h"
#include "records/text/csv_dialect.h"
#include "records/text/field_views.h"

namespace kelvorin {

inline constexpr std::string_view kBeyondExactCapacity =
    "beyond the exact capacity (24 integer digits, 18 decimals)";

inline constexpr std::string_view kNotFiniteNumber = "not a finite number";

enum class ItemOperation { kSum, kMin, kMax, kMean, kCount };

// "sum", "min", "max", "mean", "count".
std::string_view operation_name(ItemOperation operation);

struct TotalsOptions {
  bool exact = false;    // exact decimal totals (compaction/exact_decimal.h)
  bool amounts = false;  // an item that is not a plain number is read as money first
  bool strict = false;   // an item not wholly a number, or a short record, fails the job
  // One per item position, in item order; empty: all sums.
  std::vector<ItemOperation> operations;

  // Today's reading: double sums, nothing checked but what is counted.
  bool plain() const;
};

enum class ItemFault {
  kNone,
  kNotNumber,       // only with strict: the field is not wholly a number
  kNotFinite,       // only with strict: it reads as an infinity or not-a-number
                    // (+INF, 1e309), which no total can carry on from
  kBeyondCapacity,  // only with exact
  kNoExactValue,    // only with exact: an infinity or not-a-number word
};

// Reads item fields by the options; one reader per thread (it keeps a scratch
// text for money notation).
class ItemReader {
 public:
  explicit ItemReader(const TotalsOptions& options) : options_(options) {}

  // The field's value into `value` (exact) or `number` (otherwise); `whole`
  // whether it was wholly a number (money notation counts with amounts).
  ItemFault read(std::string_view field, double& number, ExactDecimal& value, bool& whole);

 private:
  const TotalsOptions& options_;
  std::string amount_;
};

// The fields a record must have, or it is too short: one for each key and
// each item column, a column summed twice counted twice, but an operation
// other than a sum on a column that is an item already adds none ("2 2:max
// 2:count" needs keys + 1). With strict also every field the job reads: at
// least the highest key or item position.
int fields_needed(std::span<const int> key_positions, std::span<const int> item_positions,
                  const TotalsOptions& options);

// The most fields the compaction cuts from a record: enough for the count
// test without strict and the highest position in use, at most 100. Fields
// past it are never read.
int fields_read(std::span<const int> key_positions, std::span<const int> item_positions,
                const TotalsOptions& options);

// What a record check found: a record too short for its keys and items, or
// an item field that fails (with whole_numbers_only also one that is not
// wholly a number). field is 1-based, 0 for a short record.
struct RecordFault {
  enum class Kind {
    kNone,
    kTooShort,
    kNotNumber,
    kNotFinite,
    kBeyondCapacity,
    kNoExactValue
  } kind = Kind::kNone;
  int fields = 0;  // the record's field count (kTooShort)
  int needed = 0;
  int field = 0;
  std::string text;  // the field's text (items)
};

// Checks record lines (blanks stripped, no line end) as the compaction would
// read them: fewer fields than fields_needed, then each item field in item
// order; count items are not read. With whole_numbers_only a field that is
// not wholly a number is a fault even without strict. One per thread; no
// allocation per line once its buffers have grown.
class RecordCheck {
 public:
  RecordCheck(std::span<const int> key_positions, std::span<const int> item_positions,
              const TotalsOptions& options, bool whole_numbers_only,
              const CsvDialect& dialect = {});

  RecordFault check(std::string_view line);

 private:
  std::span<const int> items_;
  const TotalsOptions& options_;
  const bool whole_numbers_only_;
  const int needed_;
  const CsvDialect dialect_;
  const int split_limit_;
  FieldViews fields_;
  ItemReader reader_;
};

}  // namespace kelvorin
