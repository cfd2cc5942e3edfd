// A stable sort of table entries by a fixed-width key: a most-significant-
// byte-first radix sort that skips the bytes all entries share, with an
// insertion sort for small buckets. No comparison function is called: the
// key alone decides, and entries with equal keys keep their order.
#pragma once

#include <atomic>
#include <cstddef>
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

// The same sort shared by threads: start() makes the first pass over all the
// entries and cuts them into buckets by their first differing byte; then any
// thread may help() sort the buckets, each bucket taken by one. The entries
// are sorted once wait() returns on the thread that called start(). The
// object is started again only when no thread is in help() any more.
class SharedPrefixSort {
 public:
  void start(std::span<PrefixEntry> entries, PrefixEntry* scratch);
  // Sorts buckets no thread has taken yet; returns when none is left, or at
  // once before the first start().
  void help();
  // Returns when every bucket is sorted.
  void wait();

 private:
  PrefixEntry* entries_ = nullptr;
  PrefixEntry* scratch_ = nullptr;
  int byte_ = 0;  // the next byte to sort a bucket by
  std::size_t bucket_start_[257] = {};
  std::atomic<std::size_t> next_bucket_{256};  // nothing to take before start()
  std::atomic<int> unsorted_{0};               // buckets not sorted yet
};

}  // namespace kelvorin
