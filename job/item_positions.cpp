#include "job/item_positions.h"

#include <charconv>
#include <optional>

#include "job/messages.h"
#include "records/key_table.h"
#include "records/text_split.h"

namespace kelvorin {
namespace {

// Digits only: a sign, a blank or any other byte makes the token no position.
std::optional<int> position_of(std::string_view token) {
  if (token.empty()) return std::nullopt;
  int value = 0;
  const char* const end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  if (error != std::errc() || stop != end || token.front() < '0' || token.front() > '9') {
    return std::nullopt;
  }
  if (value < 1 || value > kMaxFieldPosition) return std::nullopt;
  return value;
}

std::optional<ItemOperation> operation_of(std::string_view name) {
  for (const ItemOperation operation :
       {ItemOperation::kSum, ItemOperation::kMin, ItemOperation::kMax, ItemOperation::kMean,
        ItemOperation::kCount}) {
    if (name == operation_name(operation)) return operation;
  }
  return std::nullopt;
}

}  // namespace

ItemPositions parse_item_positions(std::string_view text) {
  std::vector<std::string> tokens;
  split_blank_list(kMaxItemTokens, text, tokens);
  ItemPositions result;
  for (const std::string& token : tokens) {
    if (token.empty()) continue;  // what blanks at the end of the text leave
    const std::string_view item(token);
    const std::size_t colon = item.find(':');
    const std::optional<int> position = position_of(item.substr(0, colon));
    const std::optional<ItemOperation> operation = colon == std::string_view::npos
                                                       ? ItemOperation::kSum
                                                       : operation_of(item.substr(colon + 1));
    if (!position || !operation) {
      result.positions.clear();
      result.operations.clear();
      result.refusal = std::string(messages::kBadItemPosition) + token;
      return result;
    }
    result.positions.push_back(*position);
    result.operations.push_back(*operation);
  }
  if (result.positions.empty()) result.refusal = messages::kNoItems;
  return result;
}

}  // namespace kelvorin
