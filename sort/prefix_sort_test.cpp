#include "sort/prefix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "records/files/env.h"
#include "records/task_pool.h"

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

std::vector<PrefixEntry> stably_sorted(std::vector<PrefixEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const PrefixEntry& a, const PrefixEntry& b) {
    return std::lexicographical_compare(a.key, a.key + 3, b.key, b.key + 3);
  });
  return entries;
}

// Both sorts of each table: alone, and shared with a second thread that
// helps from the moment the sort is started (the sort's buckets then go to
// whichever thread takes them first).
TEST(PrefixSort, SortsLikeAStableSortOfTheKeys) {
  std::mt19937 random(99);
  SharedPrefixSort shared;  // reused from table to table
  for (const std::size_t n : std::vector<std::size_t>{0, 1, 2, 47, 48, 49, 1000, 100000}) {
    // A table this large is cut into buckets on a pool's workers too.
    TaskPool pool(Env::real(), n == 100000 ? 3 : 0);
    shared.set_pool(&pool);
    const std::vector<char> order(n + 1);
    for (const int spread : {1, 3, 256}) {
      const std::vector<PrefixEntry> shuffled = random_entries(random, n, spread, order);
      // Also a table already in order (left as it is), and one in order but
      // for one entry, anywhere, a slice's edge included.
      // And the same in the reverse order, its equal keys in the order they
      // come in (turned round, they must keep it).
      std::vector<std::vector<PrefixEntry>> inputs = {shuffled, stably_sorted(shuffled)};
      inputs.push_back(inputs[1]);
      std::reverse(inputs.back().begin(), inputs.back().end());
      for (const std::size_t in_order : {std::size_t{1}, std::size_t{2}}) {
        for (const std::size_t at : {std::size_t{1}, n / 2, n / 4 * 3 + 1, n - 1}) {
          if (at == 0 || at >= n) continue;
          inputs.push_back(inputs[in_order]);
          std::swap(inputs.back()[at - 1], inputs.back()[at]);
          // Now out of order only by the last word, or by the swap.
          std::uint64_t& word = inputs.back()[at - 1].key[2];
          word = in_order == 1 ? word + 1 : word - 1;
        }
      }
      for (const std::vector<PrefixEntry>& input : inputs) {
        const std::vector<PrefixEntry> expected = stably_sorted(input);
        for (const bool two_threads : {false, true}) {
          std::vector<PrefixEntry> entries = input;
          std::vector<PrefixEntry> scratch(n);
          if (two_threads) {
            shared.start(entries, scratch.data());
            std::thread helper([&shared] { shared.help(); });
            shared.help();
            shared.wait();
            helper.join();
          } else {
            stable_prefix_sort(entries, scratch);
          }
          ASSERT_EQ(entries.size(), expected.size());
          for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(entries[i].block, expected[i].block)
                << "n " << n << " spread " << spread << (two_threads ? ", shared" : ", alone");
          }
        }
      }
    }
  }
}

TEST(PrefixSort, SharedSortTakesBucketsOnAnyThreadAndWaitsForThemAll) {
  // Keys whose first byte cuts the table into eight buckets; the helper takes
  // some, the starter the rest, and wait() returns only when all are sorted.
  std::mt19937 random(7);
  const std::size_t n = 20000;
  const std::vector<char> order(n + 1);
  std::vector<PrefixEntry> entries = random_entries(random, n, 256, order);
  for (PrefixEntry& entry : entries) entry.key[0] = entry.key[0] >> 8 | (random() % 8) << 56;
  const std::vector<PrefixEntry> expected = stably_sorted(entries);
  std::vector<PrefixEntry> scratch(n);
  SharedPrefixSort shared;
  shared.help();  // before any start: nothing to take
  shared.start(entries, scratch.data());
  std::thread helper([&shared] { shared.help(); });
  shared.wait();  // the starter takes no bucket itself here
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(entries[i].block, expected[i].block) << i;
  helper.join();
}

// Blocks holding a form after its 8-byte length, as the sort reads them
// through form_of; forms of 24 bytes or less are held by the key words alone.
std::string_view block_form(const char* block) {
  std::uint64_t size;
  std::memcpy(&size, block, sizeof size);
  return size <= 24 ? std::string_view() : std::string_view(block + sizeof size, size);
}

// Forms longer than the key words, alike for 0 to 120 bytes: the sort goes on
// into the later windows, across its radix depth into comparisons, and (all
// sharing the first window) starts its shared sort deeper. Texts of 'a' and
// 'b' ended by 0x00 0x00: no form is the start of another.
TEST(PrefixSort, FormsPastTheKeyWordsSortLikeTheirBytes) {
  std::mt19937 random(5);
  SharedPrefixSort shared;
  TaskPool pool(Env::real(), 3);
  for (const std::size_t start : std::vector<std::size_t>{0, 23, 24, 25, 48, 95, 120}) {
    for (const std::size_t n : std::vector<std::size_t>{2, 49, 5000, 70000}) {
      // The largest tables' windows are loaded and cut on the pool's workers.
      shared.set_pool(n == 70000 ? &pool : nullptr);
      std::vector<std::string> forms;
      for (std::size_t i = 0; i < n; ++i) {
        std::string form(start, 'k');
        const std::size_t tail = random() % 30;
        for (std::size_t t = 0; t < tail; ++t) form += random() % 4 == 0 ? 'b' : 'a';
        forms.push_back(form + std::string("\0\0", 2));
      }
      std::vector<std::string> blocks;
      for (const std::string& form : forms) {
        const std::uint64_t size = form.size();
        blocks.push_back(std::string(reinterpret_cast<const char*>(&size), sizeof size) + form);
      }
      std::vector<PrefixEntry> input(n);
      for (std::size_t i = 0; i < n; ++i) {
        char words[24] = {};
        std::memcpy(words, forms[i].data(), std::min<std::size_t>(forms[i].size(), 24));
        for (int w = 0; w < 3; ++w) {
          std::uint64_t word = 0;
          for (int b = 0; b < 8; ++b)
            word = word << 8 | static_cast<unsigned char>(words[8 * w + b]);
          input[i].key[w] = word;
        }
        input[i].block = blocks[i].data();
      }
      std::vector<std::size_t> expected(n);
      for (std::size_t i = 0; i < n; ++i) expected[i] = i;
      std::stable_sort(expected.begin(), expected.end(),
                       [&forms](std::size_t a, std::size_t b) { return forms[a] < forms[b]; });
      for (const bool two_threads : {false, true}) {
        std::vector<PrefixEntry> entries = input;
        std::vector<PrefixEntry> scratch(n);
        if (two_threads) {
          shared.start(entries, scratch.data(), &block_form);
          std::thread helper([&shared] { shared.help(); });
          shared.help();
          shared.wait();
          helper.join();
        } else {
          stable_prefix_sort(entries, scratch, &block_form);
        }
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(entries[i].block, blocks[expected[i]].data())
              << "start " << start << " n " << n << " at " << i;
          // The key words are the form's first 24 bytes again.
          ASSERT_TRUE(std::equal(entries[i].key, entries[i].key + 3, input[expected[i]].key))
              << "start " << start << " n " << n << " at " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvorin
