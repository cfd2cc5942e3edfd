// A stable sort of table entries by their keys' sort forms: a most-
// significant-byte-first radix sort that skips the bytes all entries share,
// with an insertion sort for small buckets. Each entry carries the first 24
// bytes of its form; where those tie and the forms go on, the next 24 bytes
// are loaded from the forms and sorted the same way. Entries with equal forms
// keep their order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>
#include "records/task_pool.h"

namespace kelvorin {

struct PrefixEntry {
  // The form's first 24 bytes as words, most significant byte first, zero
  // past the form's end; compared word by word, key[0] first.
  std::uint64_t key[3];
  const char* block;  // the caller's; moved along with the key
};

// The whole sort form of an entry's block, or an empty view when its key
// words hold the form whole (at most 24 bytes). No form may be the start of
// another: forms that agree up to the shorter one's end are equal. Null when
// every entry's words hold its form whole.
using FormOf = std::string_view (*)(const char* block);

// Sorts `entries` by their forms; equal forms keep their order. The entries'
// key words are as they were when it returns. `scratch` is resized to the
// entries' count and may be kept for the next call. Throws std::bad_alloc
// when that memory cannot be had; the entries are unchanged then.
template <typename Allocator>
void stable_prefix_sort(std::span<PrefixEntry> entries,
                        std::vector<PrefixEntry, Allocator>& scratch, FormOf form_of = nullptr) {
  if (scratch.size() < entries.size()) scratch.resize(entries.size());
  stable_prefix_sort(entries, scratch.data(), form_of);
}

// The same with room for entries.size() entries at scratch.
void stable_prefix_sort(std::span<PrefixEntry> entries, PrefixEntry* scratch,
                        FormOf form_of = nullptr);

// The same sort shared by threads: start() makes the first pass over all the
// entries and cuts them into buckets by their first differing byte; then any
// thread may help() sort the buckets, each bucket taken by one. The entries
// are sorted once wait() returns on the thread that called start(). The
// object is started again only when no thread is in help() any more.
class SharedPrefixSort {
 public:
  // With a pool, start() cuts the entries into buckets on its workers too
  // (the caller's thread taking part); nullptr: on the caller's thread.
  void set_pool(TaskPool* pool) { pool_ = pool; }
  // A table already in order whose prefixes hold the keys whole (no
  // form_of) is left as it is, as the stable sort would leave it, and one in
  // the reverse order is turned round with its runs of equal keys kept in
  // their order: a sorted input, or one sorted the other way, then costs a
  // look or two at each neighbour.
  void start(std::span<PrefixEntry> entries, PrefixEntry* scratch, FormOf form_of = nullptr);
  // Sorts buckets no thread has taken yet; returns when none is left, or at
  // once before the first start().
  void help();
  // Returns when every bucket is sorted.
  void wait();

 private:
  TaskPool* pool_ = nullptr;
  PrefixEntry* entries_ = nullptr;
  PrefixEntry* scratch_ = nullptr;
  std::size_t size_ = 0;
  FormOf form_of_ = nullptr;
  int byte_ = 0;                       // the next byte to sort a bucket by
  std::size_t depth_ = 0;              // the 24 bytes of the forms the key words hold
  std::uint64_t first_words_[3] = {};  // every entry's, while depth_ > 0
  std::size_t bucket_start_[257] = {};
  std::atomic<std::size_t> next_bucket_{256};  // nothing to take before start()
  std::atomic<int> unsorted_{0};               // buckets not sorted yet
};

}  // namespace kelvorin
