#include "sort/loser_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

namespace kelvorin {
namespace {

// Merges the sorted lists through the tree; each output is (value, input).
std::vector<std::pair<int, int>> merge(const std::vector<std::vector<int>>& lists) {
  const int count = static_cast<int>(lists.size());
  std::vector<std::size_t> next(lists.size(), 0);
  // An ended input's head is INT_MAX and goes after every value.
  const auto head = [&](int i) {
    const auto& list = lists[static_cast<std::size_t>(i)];
    const std::size_t at = next[static_cast<std::size_t>(i)];
    return at < list.size() ? list[at] : INT_MAX;
  };
  const auto compare = [&](int a, int b) { return (head(a) > head(b)) - (head(a) < head(b)); };
  LoserTree<decltype(compare)> tree(count, compare);
  tree.build();
  std::vector<std::pair<int, int>> out;
  while (count > 0 && head(tree.winner()) != INT_MAX) {
    const int winner = tree.winner();
    out.emplace_back(head(winner), winner);
    ++next[static_cast<std::size_t>(winner)];
    tree.replay();
  }
  return out;
}

TEST(LoserTreeTest, EqualHeadsGoInInputOrder) {
  EXPECT_EQ(
      merge({{1, 3, 3}, {3}, {0, 3, 4}}),
      (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}, {3, 0}, {3, 0}, {3, 1}, {3, 2}, {4, 2}}));
  EXPECT_EQ(merge({{}, {2, 2}}), (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}}));
  EXPECT_EQ(merge({{5}}), (std::vector<std::pair<int, int>>{{5, 0}}));
  EXPECT_EQ(merge({}), (std::vector<std::pair<int, int>>{}));
}

// Any number of inputs (odd counts leave uneven leaves): the same as a
// stable sort of all inputs one after the other.
TEST(LoserTreeTest, MatchesAStableSortForOneToSeventeenInputs) {
  std::mt19937 random(11);
  for (int count = 1; count <= 17; ++count) {
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(count));
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < count; ++i) {
      auto& list = lists[static_cast<std::size_t>(i)];
      list.resize(random() % 20);
      for (int& value : list) value = static_cast<int>(random() % 8);
      std::sort(list.begin(), list.end());
      for (const int value : list) expected.emplace_back(value, i);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(merge(lists), expected) << count << " inputs";
  }
}

}  // namespace
}  // namespace kelvorin
