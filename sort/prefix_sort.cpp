#include "sort/prefix_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sort/key_codec.h"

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

// Windows of the forms sorted by radix beyond the first: past them, ties
// (keys that share their first 96 bytes) are ordered by comparing the forms,
// which keeps the radix sort's recursion, and its stack, shallow.
constexpr std::size_t kRadixWindows = 4;

// Puts bytes [24 * depth, 24 * depth + 24) of the entry's form into its key
// words, zero past the form's end.
void load_window(PrefixEntry& entry, std::string_view form, std::size_t depth) {
  const KeyCodec::Prefix window = KeyCodec::window(form, depth * kKeyBytes);
  entry.key[0] = window.high;
  entry.key[1] = window.middle;
  entry.key[2] = window.low;
}

// The same for entries[0, n), whose blocks lie all over memory: fetched ahead.
void load_windows(PrefixEntry* entries, std::size_t n, FormOf form_of, std::size_t depth) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(entries[i + kAhead].block);
    load_window(entries[i], form_of(entries[i].block), depth);
  }
}

// Whether the form goes past the window `depth` its entry's key words hold.
bool goes_on(FormOf form_of, const PrefixEntry& entry, std::size_t depth) {
  return form_of(entry.block).size() > (depth + 1) * kKeyBytes;
}

// The first of the 24 bytes in which the two keys differ; 24 when none.
int first_difference(const PrefixEntry& a, const PrefixEntry& b) {
  for (int w = 0; w < 3; ++w) {
    const std::uint64_t x = a.key[w] ^ b.key[w];
    if (x != 0) return w * 8 + std::countl_zero(x) / 8;
  }
  return kKeyBytes;
}

// Entries from which start()'s passes are cut into slices for the pool.
constexpr std::size_t kSlicedStart = std::size_t{1} << 16;

// body(begin, end, slice) over [0, n) cut into `slices`, on the pool's
// workers and the caller's thread; in order on the caller's with one slice.
template <typename Body>
void in_slices(TaskPool* pool, std::size_t n, std::size_t slices, const Body& body) {
  if (slices <= 1) {
    body(std::size_t{0}, n, std::size_t{0});
    return;
  }
  TaskGroup group(pool);
  for (std::size_t s = 0; s < slices; ++s) {
    group.run([&body, n, slices, s] { body(n * s / slices, n * (s + 1) / slices, s); });
  }
  group.wait();
}

bool same_words(const PrefixEntry& a, const PrefixEntry& b) {
  return a.key[0] == b.key[0] && a.key[1] == b.key[1] && a.key[2] == b.key[2];
}

void sort_bytes(PrefixEntry* src, PrefixEntry* dst, std::size_t n, int byte, bool to_dst,
                FormOf form_of, std::size_t depth);

// In entries[0, n), sorted by the window `depth` of their forms, orders each
// run of equal windows by the rest of its forms; `room` holds n entries.
void sort_ties(PrefixEntry* entries, PrefixEntry* room, std::size_t n, FormOf form_of,
               std::size_t depth) {
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first + 1;
    while (last < n && same_words(entries[first], entries[last])) ++last;
    // A form that ends in the window makes the run equal: no form is the
    // start of another.
    if (last - first > 1 && goes_on(form_of, entries[first], depth)) {
      PrefixEntry* const run = entries + first;
      const std::size_t count = last - first;
      std::uint64_t words[3];
      std::copy_n(run->key, 3, words);
      if (depth + 1 < kRadixWindows) {
        load_windows(run, count, form_of, depth + 1);
        sort_bytes(run, room + first, count, 0, false, form_of, depth + 1);
      } else {
        const std::size_t offset = (depth + 1) * kKeyBytes;
        std::stable_sort(run, run + count,
                         [form_of, offset](const PrefixEntry& a, const PrefixEntry& b) {
                           const auto rest = [form_of, offset](const PrefixEntry& entry) {
                             const std::string_view form = form_of(entry.block);
                             return form.size() > offset ? form.substr(offset) : std::string_view();
                           };
                           return KeyCodec::compare(rest(a), rest(b)) < 0;
                         });
      }
      for (std::size_t i = 0; i < count; ++i) std::copy_n(words, 3, run[i].key);
    }
    first = last;
  }
}

// Sorts src[0, n) by the key bytes from `byte` on (then by the rest of the
// forms when form_of is given), src and dst being two places of n entries;
// the result ends in dst when to_dst is set, else in src.
void sort_bytes(PrefixEntry* src, PrefixEntry* dst, std::size_t n, int byte, bool to_dst,
                FormOf form_of, std::size_t depth) {
  for (;;) {
    if (n <= kInsertionLimit || byte == kKeyBytes) {
      if (byte < kKeyBytes) insertion_sort(src, n, byte);
      if (to_dst) std::memcpy(dst, src, n * sizeof(PrefixEntry));
      if (form_of != nullptr) {
        if (to_dst) {
          sort_ties(dst, src, n, form_of, depth);
        } else {
          sort_ties(src, dst, n, form_of, depth);
        }
      }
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
      sort_bytes(dst + start[b], src + start[b], count[b], byte + 1, !to_dst, form_of, depth);
    }
    return;
  }
}

// Whether entries[0, n) are in order by their whole prefixes (`ascending`),
// or in the reverse order (each entry's prefix not above the one before);
// the slices stop once one of them finds a neighbour out of that order.
bool in_order(TaskPool* pool, const PrefixEntry* entries, std::size_t n, std::size_t slices,
              bool ascending) {
  std::atomic<bool> out_of_order{false};
  in_slices(pool, n, slices, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
      const std::uint64_t* a = entries[i - 1].key;
      const std::uint64_t* b = entries[i].key;
      if (ascending ? std::lexicographical_compare(b, b + 3, a, a + 3)
                    : std::lexicographical_compare(a, a + 3, b, b + 3)) {
        out_of_order.store(true, std::memory_order_relaxed);
        return;
      }
      if (i % 4096 == 0 && out_of_order.load(std::memory_order_relaxed)) return;
    }
  });
  return !out_of_order.load(std::memory_order_relaxed);
}

bool same_prefix(const PrefixEntry& a, const PrefixEntry& b) {
  return a.key[0] == b.key[0] && a.key[1] == b.key[1] && a.key[2] == b.key[2];
}

// Entries in the reverse order put in order as the stable sort would: the
// table turned round, then each run of equal prefixes turned back, so that
// equal keys keep the order they came in.
void turn_round(TaskPool* pool, PrefixEntry* entries, std::size_t n, std::size_t slices) {
  in_slices(pool, n / 2, slices, [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) std::swap(entries[i], entries[n - 1 - i]);
  });
  for (std::size_t begin = 0; begin < n;) {
    std::size_t end = begin + 1;
    while (end < n && same_prefix(entries[end], entries[begin])) ++end;
    if (end - begin > 1) std::reverse(entries + begin, entries + end);
    begin = end;
  }
}

}  // namespace

void SharedPrefixSort::start(std::span<PrefixEntry> entries, PrefixEntry* scratch, FormOf form_of) {
  entries_ = entries.data();
  scratch_ = scratch;
  size_ = entries.size();
  form_of_ = form_of;
  depth_ = 0;
  const std::size_t n = entries.size();
  const std::size_t slices = pool_ != nullptr && n >= kSlicedStart
                                 ? std::min(pool_->workers() + 1, n / (kSlicedStart / 4))
                                 : 1;
  if (form_of_ == nullptr && n > kInsertionLimit) {
    const bool ascending = in_order(pool_, entries_, n, slices, true);
    const bool descending = !ascending && in_order(pool_, entries_, n, slices, false);
    if (descending) turn_round(pool_, entries_, n, slices);
    if (ascending || descending) {
      unsorted_.store(0, std::memory_order_relaxed);
      next_bucket_.store(256, std::memory_order_release);
      return;
    }
  }
  // The first byte that differs between entries cuts them; a small table,
  // or one whose keys are all equal, stays one bucket. When every entry
  // shares the window's 24 bytes and the forms go on, the next window is
  // tried: a long start all keys share must not leave one thread alone.
  int cut_byte = kKeyBytes;
  for (;;) {
    if (n > kInsertionLimit) {
      std::vector<int> firsts(slices, kKeyBytes);
      in_slices(pool_, n, slices, [&](std::size_t begin, std::size_t end, std::size_t slice) {
        int first = kKeyBytes;
        for (std::size_t i = begin; i < end && first > 0; ++i) {
          first = std::min(first, first_difference(entries_[i], entries_[0]));
        }
        firsts[slice] = first;
      });
      cut_byte = *std::min_element(firsts.begin(), firsts.end());
    }
    if (cut_byte < kKeyBytes || n <= kInsertionLimit || form_of_ == nullptr ||
        depth_ + 1 >= kRadixWindows || !goes_on(form_of_, entries_[0], depth_)) {
      break;
    }
    if (depth_ == 0) std::copy_n(entries_[0].key, 3, first_words_);
    ++depth_;
    in_slices(pool_, n, slices, [&](std::size_t begin, std::size_t end, std::size_t) {
      load_windows(entries_ + begin, end - begin, form_of_, depth_);
    });
  }
  if (cut_byte == kKeyBytes) {
    // One bucket: [0, n) sorted from the first byte, in place.
    byte_ = 0;
    bucket_start_[0] = 0;
    for (std::size_t b = 1; b <= 256; ++b) bucket_start_[b] = n;
    unsorted_.store(256, std::memory_order_relaxed);
    next_bucket_.store(0, std::memory_order_release);
    return;
  }
  // The entries go to the scratch by the byte that cut them, each slice's
  // after those of the slices before it in every bucket; each bucket is then
  // sorted from the scratch back into place.
  std::vector<std::array<std::size_t, 256>> counts(slices);
  in_slices(pool_, n, slices, [&](std::size_t begin, std::size_t end, std::size_t slice) {
    std::array<std::size_t, 256>& count = counts[slice];
    count.fill(0);
    for (std::size_t i = begin; i < end; ++i) ++count[byte_of(entries_[i], cut_byte)];
  });
  std::size_t sum = 0;
  std::vector<std::array<std::size_t, 256>> next(slices);
  for (std::size_t b = 0; b < 256; ++b) {
    bucket_start_[b] = sum;
    for (std::size_t slice = 0; slice < slices; ++slice) {
      next[slice][b] = sum;
      sum += counts[slice][b];
    }
  }
  bucket_start_[256] = sum;
  in_slices(pool_, n, slices, [&](std::size_t begin, std::size_t end, std::size_t slice) {
    std::array<std::size_t, 256>& to = next[slice];
    for (std::size_t i = begin; i < end; ++i) {
      scratch_[to[byte_of(entries_[i], cut_byte)]++] = entries_[i];
    }
  });
  byte_ = cut_byte + 1;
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
        sort_bytes(entries_, scratch_, n, 0, false, form_of_, depth_);
      } else {
        sort_bytes(scratch_ + first, entries_ + first, n, byte_, true, form_of_, depth_);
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
  if (depth_ > 0) {
    // Every entry shared the first window: its words are put back.
    for (std::size_t i = 0; i < size_; ++i) std::copy_n(first_words_, 3, entries_[i].key);
    depth_ = 0;
  }
}

void stable_prefix_sort(std::span<PrefixEntry> entries, PrefixEntry* scratch, FormOf form_of) {
  // The shared sort with no other thread taking part: one way to sort.
  SharedPrefixSort alone;
  alone.start(entries, scratch, form_of);
  alone.help();
  alone.wait();
}

}  // namespace kelvorin
