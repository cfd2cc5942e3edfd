// A stable sort of table entries by a fixed-width key: a most-significant-
// byte-first radix sort that skips the bytes all entries share, with an
// insertion sort for small buckets. No comparison function is called: the
// key alone decides, and entries with equal keys keep their order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvorin {

struct PrefixEntry {
  // Compared word by word as unsigned numbers, key[0] first.
  std::uint64_t key[3];
  const char* block;  // the caller's; moved along with the key
};

// Sorts `entries` by key; equal keys keep their order. `scratch` is resized
// to the entries' count and may be kept for the next call. Throws
// std::bad_alloc when that memory cannot be had; the entries are unchanged then.
template <typename Allocator>
void stable_prefix_sort(std::span<PrefixEntry> entries,
                        std::vector<PrefixEntry, Allocator>& scratch) {
  if (scratch.size() < entries.size()) scratch.resize(entries.size());
  stable_prefix_sort(entries, scratch.data());
}

// The same with room for entries.size() entries at scratch.
void stable_prefix_sort(std::span<PrefixEntry> entries, PrefixEntry* scratch);

}  // namespace kelvorin
