// The output's first line for an input whose first line is a header.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "compaction/item_reading.h"
#include "records/text/csv_dialect.h"

namespace kelvorin {

// The header's key fields in key order, each followed by a comma, then its
// item fields in item order joined by commas, then a line feed: the layout of
// every output line. Fields are cut as records are (quotes dropped, a comma
// inside quotes kept) but keep their blanks; a field the header lacks is the
// empty text, as it is for a record. Positions are 1-based. An item with an
// operation other than sum is written "OP(name)", e.g. "max(amount)";
// operations may be empty (all sums). In another dialect the fields are cut
// and joined by its rules, and by RFC 4180 a name is quoted as a key text is.
std::string header_output_line(std::string_view header, std::span<const int> key_positions,
                               std::span<const int> item_positions,
                               std::span<const ItemOperation> operations = {},
                               const CsvDialect& dialect = {});

}  // namespace kelvorin
