// The item columns the user types ("3 5", or "amount qty:max" with a header),
// checked and turned into field positions or header names before anything is
// sorted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compaction/item_reading.h"

namespace kelvorin {

inline constexpr int kMaxItemTokens = 100;

struct ItemPositions {
  std::vector<int> positions;             // 1-based field positions, in the order typed;
                                          // 0 for a named column until it is resolved
  std::vector<ItemOperation> operations;  // one per position
  std::vector<std::string> names;         // one per position: the header name, empty for a position
  std::string refusal;                    // the message when the text is refused, else empty
  std::string reason;                     // a line that says why, beside some refusals
};

// Cuts the text into tokens at blanks, as split_blank_list does (a double
// quote switches quoting and is dropped, line feeds go, at most 100 tokens);
// empty tokens are skipped. A token is a column, optionally followed by ":"
// and an operation: sum (the default), min, max, mean or count ("5:max"). A
// column of digits only is a position, from 1 to 100; any other column is a
// name from the header when `names_allowed` (a colon or blank inside quotes
// belongs to it: "\"unit price\":max"). No token gives "ERROR 0 ITEMS"; any
// other token gives "ERROR ITEM POSITION " and the token, with the reason
// name_needs_header for a name that is not allowed.
ItemPositions parse_item_positions(std::string_view text, bool names_allowed = false);

}  // namespace kelvorin
