// The item columns the user types ("3 5"), checked and turned into field
// positions before anything is sorted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvorin {

inline constexpr int kMaxItemTokens = 100;

struct ItemPositions {
  std::vector<int> positions;  // 1-based field positions, in the order typed
  std::string refusal;         // the message when the text is refused, else empty
};

// Splits the text with split_blank_list; empty tokens are skipped. No token
// gives "ERROR 0 ITEMS"; a token that is not a plain decimal number from 1 to
// 100 gives "ERROR ITEM POSITION " and the token.
ItemPositions parse_item_positions(std::string_view text);

}  // namespace kelvorin
