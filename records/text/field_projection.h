// A record cut down to the fields its reader needs: every other field is
// emptied where it stands, so positions and the field count stay as they were
// and the smaller record splits into the same texts of the fields kept.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/text/csv_dialect.h"
#include "records/text/field_views.h"

namespace kelvorin {

// Which fields a reader of the records needs: 1-based positions, and the
// most fields it cuts from a record (a record's fields past it are never
// read). No positions: the whole record is kept.
struct FieldSelection {
  std::vector<int> positions;
  int field_limit = 0;

  bool keeps_all() const { return positions.empty(); }
};

class FieldProjection {
 public:
  FieldProjection(const FieldSelection& selection, const CsvDialect& dialect);

  // Cuts `record` (blanks already stripped where the dialect strips them; a
  // last line feed stays a last line feed) into at most field_limit fields
  // and writes to `out` those fields, the ones not selected as empty texts,
  // joined by the delimiter. False, with `out` untouched, when the record is
  // not cut where it lies (a quote, an inner line feed, a byte the dialect's
  // rules decide): it must then be kept whole. Either way fields() holds the
  // record's selected fields until the next call, as views into `record` or
  // into the projection's own storage.
  bool project(std::string_view record, std::string& out);

  // The fields of the record projected last; only the selected ones are cut.
  const FieldViews& fields() const { return fields_; }

 private:
  std::vector<int> kept_;  // 0-based, ascending, once each
  int field_limit_ = 0;
  CsvDialect dialect_;
  FieldViews fields_;
};

}  // namespace kelvorin
