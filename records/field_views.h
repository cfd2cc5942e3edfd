// Field splitting without copies: the fields of a record as views into the
// record, exactly as split_csv_fields would cut them. Lines with a double
// quote or an inner line feed take the copying path; the views then point
// into the splitter's own storage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/csv_dialect.h"

namespace kelvorin {

class FieldViews {
 public:
  // Splits like split_csv_fields(max_fields, line, ...) and returns the count.
  // The views stay valid until the next split and while `line`'s bytes live.
  int split(int max_fields, std::string_view line);
  // The same as split_csv_fields(max_fields, line, ..., dialect).
  int split(int max_fields, std::string_view line, const CsvDialect& dialect);

  int count() const { return static_cast<int>(views_.size()); }
  // Field i (0-based); a field the record lacks reads as the empty text.
  std::string_view operator[](int i) const {
    return i >= 0 && i < count() ? views_[static_cast<std::size_t>(i)] : std::string_view();
  }

 private:
  int split_by(int max_fields, std::string_view line, char delimiter, bool high_bytes_to_rules,
               const CsvDialect& dialect);

  std::vector<std::string_view> views_;
  std::vector<std::string> copies_;
};

}  // namespace kelvorin
