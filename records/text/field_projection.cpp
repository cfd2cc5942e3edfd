/*
 * Reduces a selection once to a sorted list of field indexes, then copies just those fields of
 * each record, with runs of delimiters standing in for the rest.
 */
#include "records/text/field_projection.h"

#include <algorithm>

namespace kelvorin {

FieldProjection::FieldProjection(const FieldSelection& selection, const CsvDialect& dialect)
    : field_limit_(selection.field_limit), dialect_(dialect) {
  for (const int position : selection.positions) {
    if (position >= 1 && position <= field_limit_) kept_.push_back(position - 1);
  }
  // project() appends field - next delimiters: a descending pair would wrap to a huge count, and a
  // duplicate would write its text twice.
  std::sort(kept_.begin(), kept_.end());
  kept_.erase(std::unique(kept_.begin(), kept_.end()), kept_.end());
  fields_.want(kept_);
}

bool FieldProjection::project(std::string_view record, std::string& out) {
  const int count = fields_.split(field_limit_, record, dialect_);
  if (!fields_.in_line()) return false;
  out.clear();
  // Delimiters stand for the emptied fields between the kept ones.
  int next = 0;  // the field whose text comes next
  for (const int field : kept_) {
    if (field >= count) break;
    out.append(static_cast<std::size_t>(field - next), dialect_.delimiter);
    out.append(fields_[field]);
    next = field;
  }
  // With five fields and 0 and 2 kept, two delimiters precede field 2 and 5 - 1 - 2 = 2 follow it.
  if (count > 0) out.append(static_cast<std::size_t>(count - 1 - next), dialect_.delimiter);
  if (!record.empty() && record.back() == '\n') out.push_back('\n');
  return true;
}

}  // namespace kelvorin
