// A loser tree (tournament tree) over the heads of k inputs: which input's
// head goes first, found again after that input moves on with about log2(k)
// comparisons. On equal heads the earlier input wins, so a merge through it
// keeps equal records in the inputs' order.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvorin {

// `Compare` is called as compare(a, b) with two input numbers and returns a
// negative number when a's head goes before b's, zero when they are equal,
// and a positive one when b's goes first.
template <class Compare>
class LoserTree {
 public:
  LoserTree(int count, Compare compare)
      : count_(count), compare_(compare), tree_(static_cast<std::size_t>(count > 0 ? count : 1)) {}

  // Plays every match: call once all inputs have their first head.
  void build() {
    if (count_ <= 1) return;
    std::vector<int> winners(2 * static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) winners[at(count_ + i)] = i;
    for (int node = count_ - 1; node > 0; --node) {
      const int left = winners[at(2 * node)];
      const int right = winners[at(2 * node + 1)];
      const bool left_wins = wins(left, right);
      winners[at(node)] = left_wins ? left : right;
      tree_[at(node)] = left_wins ? right : left;
    }
    tree_[0] = winners[1];
  }

  // The input whose head goes first (0 when there is none).
  int winner() const { return tree_[0]; }

  // The winner's head has changed: plays it up the tree again.
  void replay() {
    int winner = tree_[0];
    // Node n's children are 2n and 2n + 1; input i's leaf is count + i. Each
    // inner node keeps the loser of the match below it.
    for (int node = (winner + count_) / 2; node > 0; node /= 2) {
      int& loser = tree_[at(node)];
      const int other = loser;
      // Masks, not a branch: which side wins is a coin toss.
      const int differ = (other ^ winner) & -static_cast<int>(wins(other, winner));
      loser = other ^ differ;
      winner ^= differ;
    }
    tree_[0] = winner;
  }

 private:
  static std::size_t at(int node) { return static_cast<std::size_t>(node); }
  // Whether a beats b: its head first, or equal heads and a the earlier input.
  bool wins(int a, int b) const {
    const int order = compare_(a, b);
    return order < 0 || (order == 0 && a < b);
  }

  const int count_;
  Compare compare_;
  std::vector<int> tree_;  // [0] the winner, [1, count) the losers
};

}  // namespace kelvorin
