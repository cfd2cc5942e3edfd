// The item columns the user types ("3 5"), checked and turned into field
// positions before anything is sorted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compaction/item_reading.h"

namespace kelvorin {

inline constexpr int kMaxItemTokens = 100;

struct ItemPositions {
  std::vector<int> positions;             // 1-based field positions, in the order typed
  std::vector<ItemOperation> operations;  // one per position
  std::string refusal;                    // the message when the text is refused, else empty
};

// Splits the text with split_blank_list; empty tokens are skipped. A token is
// a position, a plain decimal number from 1 to 100, optionally followed by ":"
// and an operation: sum (the default), min, max, mean or count ("5:max"). No
// token gives "ERROR 0 ITEMS"; any other token gives "ERROR ITEM POSITION "
// and the token.
ItemPositions parse_item_positions(std::string_view text);

}  // namespace kelvorin
