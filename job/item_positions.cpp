/*
 * Turns the typed item list into parallel lists of positions, operations and names. The text is
 * cut into tokens with their quotes kept, each token is split into column and operation, and the
 * column is taken as a position or a name. The first token that does not fit ends the parse and
 * leaves only a refusal.
 */
#include "job/item_positions.h"

#include <optional>

#include "job/column_names.h"
#include "job/messages.h"
#include "records/keys/key_table.h"

namespace kelvorin {
namespace {

// Compares with operation_name, which header_output_line also writes, so the accepted and the
// written spelling stay the same.
std::optional<ItemOperation> operation_of(std::string_view name) {
  for (const ItemOperation operation :
       {ItemOperation::kSum, ItemOperation::kMin, ItemOperation::kMax, ItemOperation::kMean,
        ItemOperation::kCount}) {
    if (name == operation_name(operation)) return operation;
  }
  return std::nullopt;
}

// split_blank_list's cut with the quotes kept, so that a colon inside quotes
// can still be told from the one before the operation.
std::vector<std::string> quoted_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  // Text of blanks alone would otherwise yield one empty token.
  if (text.find_first_not_of(' ') == std::string_view::npos) return tokens;
  std::size_t pos = 0;
  bool quoting = false;
  // Whatever follows the 100th token is ignored, not refused.
  while (static_cast<int>(tokens.size()) < kMaxItemTokens) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string& token = tokens.emplace_back();
    for (; pos < text.size(); ++pos) {
      const char c = text[pos];
      // A blank ends the token only outside quotes, so an unclosed quote takes in the rest of the
      // text.
      if (c == ' ' && !quoting) break;
      if (c == '"') quoting = !quoting;
      if (c != '\n') token.push_back(c);
    }
    if (pos >= text.size()) break;
    ++pos;  // past the blank
  }
  return tokens;
}

std::string without_quotes(std::string_view token) {
  std::string text;
  for (const char c : token) {
    if (c != '"') text.push_back(c);
  }
  return text;
}

}  // namespace

ItemPositions parse_item_positions(std::string_view text, bool names_allowed) {
  ItemPositions result;
  for (const std::string& token : quoted_tokens(text)) {
    const ColumnText item = split_column_text(token);
    if (item.column.empty() && !item.has_rest) continue;  // what blanks at the end leave
    const std::optional<ItemOperation> operation =
        item.has_rest ? operation_of(item.rest) : ItemOperation::kSum;
    const bool named = !item.column.empty() && !is_position_text(item.column);
    // A name gets 0 so that the test below does not take it for a bad position.
    const std::optional<int> position = named ? 0 : column_position(item.column);
    if (!position || !operation || (named && !names_allowed)) {
      const std::string shown = without_quotes(token);
      // Drops the tokens already accepted: "3 5:foo" leaves no position, not even the 3.
      result = {};
      result.refusal = std::string(messages::kBadItemPosition) + shown;
      // With a valid operation, a name can have been refused only because names are not allowed.
      if (named && operation) result.reason = name_needs_header(item.column);
      return result;
    }
    result.positions.push_back(*position);
    result.operations.push_back(*operation);
    result.names.push_back(named ? item.column : std::string());
  }
  if (result.positions.empty()) result.refusal = messages::kNoItems;
  return result;
}

}  // namespace kelvorin
