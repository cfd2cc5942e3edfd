// Columns given by their name in the input's header line: how a typed column
// is cut from what follows it, and how a name finds its field. Names are
// compared as bytes (CP932 or UTF-8 alike), never transcoded.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/text/csv_dialect.h"

namespace kelvorin {

// A column as typed before its ":OP" or ":ATTR:ORDER", cut from the rest.
struct ColumnText {
  std::string column;  // quotes dropped
  std::string rest;    // after the first colon outside quotes, quotes dropped
  bool has_rest = false;
};

// Cuts "COLUMN[:REST]". A double quote switches quoting and is dropped; a
// colon or a blank while quoting belongs to the column, so that a name that
// holds one is typed quoted: "\"unit price\":max", "\"a:b\":n:d".
ColumnText split_column_text(std::string_view text);

// One or more digits and nothing else: a field position, never a name.
bool is_position_text(std::string_view column);

// The field position such a text gives, 1 to kMaxFieldPosition; nothing for
// any other text (a name, a sign, a blank, 0, 101, too many digits).
std::optional<int> column_position(std::string_view column);

// The header's fields as names, all of them (only the first kMaxFieldPosition
// can be used): cut by the dialect, in the designed reading with every blank
// removed (as a record's key fields are), by RFC 4180 without their quoting,
// blanks kept.
std::vector<std::string> header_names(std::string_view header, const CsvDialect& dialect);

// The 1-based field that `name` names among the first kMaxFieldPosition, or
// 0 with `refusal` set:
//   unknown column 'x'; the header has: a, b, c
//   unknown column 'x'; the input has no header line      (names empty, no header)
//   column 'x' is in the header twice (fields 2 and 5); give its position
//   column 'x' is field 101 of the header, past the limit of 100 fields
// In the list an empty name shows as "", a name longer than 40 bytes is cut
// (at a character's start) and ends in "...", and after 20 names the rest is
// counted: "... (25 more)", or past the limit "... (99980 more; fields past
// 100 cannot be used)". Names and the name asked for show their control
// bytes escaped (records/text/shown_text.h). `has_header` is false for an input
// without lines.
int find_column(std::string_view name, std::span<const std::string> names, bool has_header,
                std::string& refusal);

// The reason that goes with "ERROR ITEM POSITION x" or "ERROR KEY POSITION x"
// when x is no position and the input has no header: "'x' is no field
// position (1 to 100); a column name needs --header".
std::string name_needs_header(std::string_view column);

}  // namespace kelvorin
