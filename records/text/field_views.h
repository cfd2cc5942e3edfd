// Field splitting without copies: the fields of a record as views into the
// record, exactly as split_csv_fields would cut them. Lines with a double
// quote or an inner line feed take the copying path; the views then point
// into the splitter's own storage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/text/csv_dialect.h"

namespace kelvorin {

class FieldViews {
 public:
  // Only these fields (0-based) are read after a split: the others are
  // counted but not cut, which saves most of the work on wide records.
  // Without a call every field is wanted.
  void want(std::span<const int> fields);

  // Splits like split_csv_fields(max_fields, line, ...) and returns the count.
  // The views stay valid until the next split and while `line`'s bytes live.
  int split(int max_fields, std::string_view line);
  // The same as split_csv_fields(max_fields, line, ..., dialect).
  int split(int max_fields, std::string_view line, const CsvDialect& dialect);

  int count() const { return count_; }
  // Whether the last split's views point into the line it was given (no
  // quote, inner line feed or rule-bound byte sent it to the copying path).
  bool in_line() const { return in_line_; }
  // Field i (0-based); a field the record lacks, or one not wanted, reads as
  // the empty text.
  std::string_view operator[](int i) const {
    return i >= 0 && i < count_ && wanted(i) ? views_[static_cast<std::size_t>(i)]
                                             : std::string_view();
  }

 private:
  using Bits = std::uint64_t;
  int split_by(int max_fields, std::string_view line, char delimiter, bool high_bytes_to_rules,
               const CsvDialect& dialect);
  bool wanted(int i) const { return all_wanted_ || (i < kMostWanted && (wanted_ >> i & 1U) != 0); }

  // Fields past this are never left uncut: a set that wants one is all wanted.
  static constexpr int kMostWanted = 64;
  std::vector<std::string_view> views_;  // indexed by field; only wanted ones set
  int count_ = 0;
  bool in_line_ = true;
  bool all_wanted_ = true;
  bool cut_all_ = true;  // every field cut: the wanted ones lie near the start
  Bits wanted_ = 0;      // bit i: field i is wanted
  std::vector<std::string> copies_;
};

}  // namespace kelvorin
