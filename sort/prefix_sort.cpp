#include "sort/prefix_sort.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace kelvorin {
namespace {

constexpr int kKeyBytes = 24;
// Buckets this small are finished by insertion: cheaper than counting.
constexpr std::size_t kInsertionLimit = 48;

unsigned byte_of(const PrefixEntry& entry, int byte) {
  const std::uint64_t word = entry.key[byte / 8];
  return static_cast<unsigned>(word >> (56 - 8 * (byte % 8))) & 0xFFU;
}

// Whether a's key is smaller than b's from the word that holds `byte` on;
// the words before it are equal in a bucket.
bool less_from(const PrefixEntry& a, const PrefixEntry& b, int byte) {
  for (int w = byte / 8; w < 3; ++w) {
    if (a.key[w] != b.key[w]) return a.key[w] < b.key[w];
  }
  return false;
}

// Stable: an entry moves only past larger ones.
void insertion_sort(PrefixEntry* entries, std::size_t n, int byte) {
  for (std::size_t i = 1; i < n; ++i) {
    if (!less_from(entries[i], entries[i - 1], byte)) continue;
    const PrefixEntry moving = entries[i];
    std::size_t j = i;
    do {
      entries[j] = entries[j - 1];
      --j;
    } while (j > 0 && less_from(moving, entries[j - 1], byte));
    entries[j] = moving;
  }
}

// Sorts src[0, n) by the key bytes from `byte` on, src and dst being two
// places of n entries; the result ends in dst when to_dst is set, else in src.
void sort_bytes(PrefixEntry* src, PrefixEntry* dst, std::size_t n, int byte, bool to_dst) {
  for (;;) {
    if (n <= kInsertionLimit || byte == kKeyBytes) {
      if (byte < kKeyBytes) insertion_sort(src, n, byte);
      if (to_dst) std::memcpy(dst, src, n * sizeof(PrefixEntry));
      return;
    }
    std::array<std::size_t, 256> count{};
    for (std::size_t i = 0; i < n; ++i) ++count[byte_of(src[i], byte)];
    if (count[byte_of(src[0], byte)] == n) {  // a byte every entry shares decides nothing
      ++byte;
      continue;
    }
    std::array<std::size_t, 256> start;
    std::size_t sum = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      start[b] = sum;
      sum += count[b];
    }
    std::array<std::size_t, 256> next = start;
    for (std::size_t i = 0; i < n; ++i) dst[next[byte_of(src[i], byte)]++] = src[i];
    // Each bucket is now in dst: sorting it on from there, its result must
    // land back in src unless the caller wants it in dst.
    for (std::size_t b = 0; b < 256; ++b) {
      if (count[b] == 0) continue;
      sort_bytes(dst + start[b], src + start[b], count[b], byte + 1, !to_dst);
    }
    return;
  }
}

}  // namespace

void SharedPrefixSort::start(std::span<PrefixEntry> entries, PrefixEntry* scratch) {
  entries_ = entries.data();
  scratch_ = scratch;
  const std::size_t n = entries.size();
  // The first byte that differs between entries cuts them; a small table,
  // or one whose keys are all equal, stays one bucket.
  int byte = 0;
  std::array<std::size_t, 256> count{};
  bool cut = false;
  for (; n > kInsertionLimit && byte < kKeyBytes && !cut; ++byte) {
    count.fill(0);
    for (std::size_t i = 0; i < n; ++i) ++count[byte_of(entries_[i], byte)];
    cut = count[byte_of(entries_[0], byte)] != n;
  }
  if (!cut) {
    // One bucket: [0, n) sorted from the first byte, in place.
    byte_ = 0;
    bucket_start_[0] = 0;
    for (std::size_t b = 1; b <= 256; ++b) bucket_start_[b] = n;
    unsorted_.store(256, std::memory_order_relaxed);
    next_bucket_.store(0, std::memory_order_release);
    return;
  }
  // The entries go to the scratch by the byte that cut them; each bucket is
  // then sorted from the scratch back into place.
  std::size_t sum = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    bucket_start_[b] = sum;
    sum += count[b];
  }
  bucket_start_[256] = sum;
  std::array<std::size_t, 256> next;
  std::copy_n(bucket_start_, 256, next.begin());
  const int cut_byte = byte - 1;
  for (std::size_t i = 0; i < n; ++i) {
    scratch_[next[byte_of(entries_[i], cut_byte)]++] = entries_[i];
  }
  byte_ = byte;
  unsorted_.store(256, std::memory_order_relaxed);
  next_bucket_.store(0, std::memory_order_release);
}

void SharedPrefixSort::help() {
  for (;;) {
    const std::size_t b = next_bucket_.fetch_add(1, std::memory_order_acquire);
    if (b >= 256) return;
    const std::size_t first = bucket_start_[b];
    const std::size_t n = bucket_start_[b + 1] - first;
    if (n > 0) {
      if (byte_ == 0) {
        // The whole table as one bucket, not moved to the scratch.
        if (n > 1) sort_bytes(entries_, scratch_, n, 0, false);
      } else {
        sort_bytes(scratch_ + first, entries_ + first, n, byte_, true);
      }
    }
    if (unsorted_.fetch_sub(1, std::memory_order_acq_rel) == 1) unsorted_.notify_all();
  }
}

void SharedPrefixSort::wait() {
  for (int left = unsorted_.load(std::memory_order_acquire); left != 0;
       left = unsorted_.load(std::memory_order_acquire)) {
    unsorted_.wait(left, std::memory_order_acquire);
  }
}

void stable_prefix_sort(std::span<PrefixEntry> entries, PrefixEntry* scratch) {
  // The shared sort with no other thread taking part: one way to sort.
  SharedPrefixSort alone;
  alone.start(entries, scratch);
  alone.help();
}

}  // namespace kelvorin
