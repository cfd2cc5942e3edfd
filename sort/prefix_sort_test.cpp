#include "sort/prefix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kelvorin {
namespace {

// Keys drawn from few values per byte, so that buckets, shared bytes and
// long runs of equal keys all occur; the block pointer records input order.
std::vector<PrefixEntry> random_entries(std::mt19937& random, std::size_t n, int spread,
                                        const std::vector<char>& order) {
  std::vector<PrefixEntry> entries(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint64_t& word : entries[i].key) {
      word = 0;
      for (int b = 0; b < 8; ++b) {
        word = word << 8 | (random() % 4 == 0 ? random() % static_cast<unsigned>(spread) : 0x30);
      }
    }
    entries[i].block = order.data() + i;  // only compared, never read
  }
  return entries;
}

TEST(PrefixSort, SortsLikeAStableSortOfTheKeys) {
  std::mt19937 random(99);
  for (const std::size_t n : std::vector<std::size_t>{0, 1, 2, 47, 48, 49, 1000, 100000}) {
    const std::vector<char> order(n + 1);
    for (const int spread : {1, 3, 256}) {
      std::vector<PrefixEntry> entries = random_entries(random, n, spread, order);
      std::vector<PrefixEntry> expected = entries;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const PrefixEntry& a, const PrefixEntry& b) {
                         return std::lexicographical_compare(a.key, a.key + 3, b.key, b.key + 3);
                       });
      std::vector<PrefixEntry> scratch;
      stable_prefix_sort(entries, scratch);
      ASSERT_EQ(entries.size(), expected.size());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(entries[i].block, expected[i].block) << "n " << n << " spread " << spread;
      }
    }
  }
}

}  // namespace
}  // namespace kelvorin
