/*
 * Feeds short texts to parse_item_positions and compares the parts of its result. Accepted and
 * refused texts are kept in separate tables, and names are tried both with and without leave to
 * use them. The text is printed with a failed table row, so that the row can be found.
 */
#include "job/item_positions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvorin {
namespace {

// Blanks in front, between and behind must not add positions, leading zeros do not change a
// number, and quotes around digits do not make them a name.
TEST(ParseItemPositions, AcceptedTexts) {
  const struct {
    std::string text;
    std::vector<int> positions;
  } cases[] = {
      {"3", {3}},          {"3 5", {3, 5}},    {"5 3", {5, 3}},
      {"  3   5", {3, 5}}, {"3 5   ", {3, 5}},  // the empty token of trailing blanks is skipped
      {"1 100", {1, 100}}, {"007", {7}},       {"\"3\" 5", {3, 5}},
  };
  for (const auto& c : cases) {
    const ItemPositions parsed = parse_item_positions(c.text);
    EXPECT_EQ(parsed.refusal, "") << c.text;
    EXPECT_EQ(parsed.positions, c.positions) << c.text;
    // A vector built from a size alone holds zero values of the enum, so this expects the default
    // operation, sum, to be that zero value.
    EXPECT_EQ(parsed.operations, std::vector<ItemOperation>(c.positions.size())) << c.text;
  }
}

TEST(ParseItemPositions, Operations) {
  using enum ItemOperation;
  // Column 4 is asked for twice and must stay two entries, each with its own operation. The bare
  // "4" and the written "8:sum" must both give a sum.
  const ItemPositions parsed = parse_item_positions("4 5:max 6:min 7:mean 4:count 8:sum");
  EXPECT_EQ(parsed.refusal, "");
  EXPECT_EQ(parsed.positions, (std::vector<int>{4, 5, 6, 7, 4, 8}));
  EXPECT_EQ(parsed.operations, (std::vector<ItemOperation>{kSum, kMax, kMin, kMean, kCount, kSum}));
}

// Names are not allowed here, so "abc" is refused like a number out of range. Only blanks part
// tokens, which keeps "3,5" in one piece. In the quoted " 3" the blank belongs to the column, so
// it is not digits only, and the message shows two blanks. The number of twenty digits must be
// refused, not wrapped into the range.
TEST(ParseItemPositions, RefusedTexts) {
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"", "ERROR 0 ITEMS"},
      {"    ", "ERROR 0 ITEMS"},
      {"\"\"", "ERROR 0 ITEMS"},
      {"0", "ERROR ITEM POSITION 0"},
      {"3 -1", "ERROR ITEM POSITION -1"},
      {"101", "ERROR ITEM POSITION 101"},
      {"abc", "ERROR ITEM POSITION abc"},
      {"3,5", "ERROR ITEM POSITION 3,5"},
      {"+3", "ERROR ITEM POSITION +3"},
      {"3x", "ERROR ITEM POSITION 3x"},
      {"\" 3\"", "ERROR ITEM POSITION  3"},
      {"99999999999999999999", "ERROR ITEM POSITION 99999999999999999999"},
      {"2 abc 0", "ERROR ITEM POSITION abc"},  // the first bad token is named
      {"3:", "ERROR ITEM POSITION 3:"},
      {":max", "ERROR ITEM POSITION :max"},
      {"3:MAX", "ERROR ITEM POSITION 3:MAX"},
      {"3:max:min", "ERROR ITEM POSITION 3:max:min"},
      {"3 4:median", "ERROR ITEM POSITION 4:median"},
  };
  for (const auto& c : cases) {
    const ItemPositions parsed = parse_item_positions(c.text);
    EXPECT_EQ(parsed.refusal, c.refusal) << c.text;
    // In "2 abc 0" the 2 was already accepted when "abc" is refused, and it must be gone as well.
    EXPECT_TRUE(parsed.positions.empty()) << c.text;
  }
}

TEST(ParseItemPositions, NamesWithAHeader) {
  using enum ItemOperation;
  const ItemPositions parsed =
      parse_item_positions("amount qty:max \"unit price\":mean \"a:b\" 3 \"4\":count", true);
  EXPECT_EQ(parsed.refusal, "");
  // The zeros stand for the four names, and the lists line up by index: entry 2 is "unit price"
  // with mean. The colon in "a:b" is quoted and starts no operation, while the quoted "4" is still
  // a position.
  EXPECT_EQ(parsed.positions, (std::vector<int>{0, 0, 0, 0, 3, 4}));
  EXPECT_EQ(parsed.names, (std::vector<std::string>{"amount", "qty", "unit price", "a:b", "", ""}));
  EXPECT_EQ(parsed.operations, (std::vector<ItemOperation>{kSum, kMax, kMean, kSum, kSum, kCount}));
}

// A reason is expected only where a header would cure the refusal. "-1" counts as a name because
// the minus is no digit, whereas ":max" has no column at all and "median" is no operation with or
// without a header.
TEST(ParseItemPositions, NamesRefused) {
  const struct {
    std::string text;
    bool names_allowed;
    std::string refusal;
    std::string reason;
  } cases[] = {
      {"3 amount", false, "ERROR ITEM POSITION amount",
       "'amount' is no field position (1 to 100); a column name needs --header"},
      {"qty:max", false, "ERROR ITEM POSITION qty:max",
       "'qty' is no field position (1 to 100); a column name needs --header"},
      {"-1", false, "ERROR ITEM POSITION -1",
       "'-1' is no field position (1 to 100); a column name needs --header"},
      // Digits are a position even with a header, and an operation must be one.
      {"0", true, "ERROR ITEM POSITION 0", ""},
      {"amount:median", true, "ERROR ITEM POSITION amount:median", ""},
      {"amount:median", false, "ERROR ITEM POSITION amount:median", ""},
      {":max", true, "ERROR ITEM POSITION :max", ""},
  };
  for (const auto& c : cases) {
    const ItemPositions parsed = parse_item_positions(c.text, c.names_allowed);
    EXPECT_EQ(parsed.refusal, c.refusal) << c.text;
    EXPECT_EQ(parsed.reason, c.reason) << c.text;
    EXPECT_TRUE(parsed.positions.empty()) << c.text;
  }
}

}  // namespace
}  // namespace kelvorin
