#include "records/text/field_views.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "records/text/text_split.h"

namespace kelvorin {
namespace {

constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

// 0x80 in each byte of `word` that equals `byte`, 0 in the others; exact,
// unlike the shorter tests that may flag a byte above a match.
std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kEachByte * byte);
  return ~(((x & kLowSevenBits) + kLowSevenBits) | x | kLowSevenBits);
}

#if defined(__SSE2__)
// Set bits of a 16-bit mask, without a call where the processor's own count
// cannot be assumed.
int count_bits16(unsigned mask) {
  mask = mask - ((mask >> 1) & 0x5555U);
  mask = (mask & 0x3333U) + ((mask >> 2) & 0x3333U);
  mask = (mask + (mask >> 4)) & 0x0F0FU;
  return static_cast<int>((mask + (mask >> 8)) & 0x1FU);
}
#endif

}  // namespace

void FieldViews::want(std::span<const int> fields) {
  all_wanted_ = fields.empty();
  wanted_ = 0;
  for (const int field : fields) {
    if (field < 0 || field >= kMostWanted) {
      all_wanted_ = true;
      break;
    }
    wanted_ |= Bits{1} << field;
  }
  // Among the first fields, cutting them all costs less than asking of each.
  constexpr int kWorthPassing = 16;
  cut_all_ = all_wanted_ || std::bit_width(wanted_) <= kWorthPassing;
}

// Inlined into both callers, so the comma's masks stay constants.
[[gnu::always_inline]] inline int FieldViews::split_by(int max_fields, std::string_view line,
                                                       char delimiter, bool high_bytes_to_rules,
                                                       const CsvDialect& dialect) {
  count_ = 0;
  in_line_ = true;
  if (max_fields <= 0) return 0;
  if (views_.size() < static_cast<std::size_t>(max_fields)) {
    views_.resize(static_cast<std::size_t>(max_fields));
  }
  // One pass for the common line, eight bytes at a time: commas cut, and a
  // quote or any line feed but the last byte sends the line to the
  // byte-by-byte rules. Bytes past the last field needed are never looked
  // at, and a word whose commas all end fields nobody wants is only counted.
  std::string_view body = line;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  const char* const begin = body.data();
  const std::size_t size = body.size();
  const bool cut_all = cut_all_;
  const Bits wanted_bits = wanted_;
  std::size_t start = 0;
  int field = 0;
  // Whether the n delimiters from field on may be passed uncut: they end no
  // wanted field, nor the last field needed.
  const auto passable = [&](int n) __attribute__((always_inline)) {
    if (cut_all || field + n >= max_fields || field + n >= kMostWanted) return false;
    const Bits ended = ((Bits{1} << n) - 1) << field;
    return (wanted_bits & ended) == 0;
  };
  const auto cut = [&](std::size_t at) __attribute__((always_inline)) {
    if (cut_all || (field < kMostWanted && (wanted_bits >> field & 1U) != 0)) {
      views_[static_cast<std::size_t>(field)] = std::string_view(begin + start, at - start);
    }
    start = at + 1;
    return ++field == max_fields;
  };
  const auto by_rules = [&] {
    in_line_ = false;
    count_ = split_csv_fields(max_fields, line, copies_, dialect);
    for (std::size_t i = 0; i < copies_.size(); ++i) views_[i] = copies_[i];
    return count_;
  };
  std::size_t pos = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor can: the same rules, one
  // mask bit per byte.
  const __m128i delimiters = _mm_set1_epi8(delimiter);
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i line_feeds = _mm_set1_epi8('\n');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + pos));
    const auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, delimiters)));
    unsigned marks = commas |
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quotes))) |
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
    if (high_bytes_to_rules) marks |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (!cut_all && marks == commas) {
      const int n = count_bits16(commas);
      if (passable(n)) {
        if (n > 0) {
          field += n;
          start = pos + static_cast<std::size_t>(31 - std::countl_zero(commas)) + 1;
        }
        continue;
      }
    }
    for (; marks != 0; marks &= marks - 1) {
      const int at = std::countr_zero(marks);
      if ((commas >> at & 1U) == 0) return by_rules();
      if (cut(pos + static_cast<std::size_t>(at))) return count_ = field;
    }
  }
  if (pos < size && size >= 16) {
    // The rest, under 16 bytes, as the last 16 of the line less those
    // already looked at.
    const std::size_t base = size - 16;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + base));
    const unsigned unseen = ~0U << (pos - base);
    const unsigned commas =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, delimiters))) & unseen;
    unsigned marks = commas |
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quotes))) |
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
    if (high_bytes_to_rules) marks |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    for (marks &= unseen; marks != 0; marks &= marks - 1) {
      const int at = std::countr_zero(marks);
      if ((commas >> at & 1U) == 0) return by_rules();
      if (cut(base + static_cast<std::size_t>(at))) return count_ = field;
    }
    pos = size;
  }
#endif
  for (; pos + sizeof(std::uint64_t) <= size; pos += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, begin + pos, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t commas = bytes_equal(word, static_cast<unsigned char>(delimiter));
    std::uint64_t marks = commas | bytes_equal(word, '"') | bytes_equal(word, '\n');
    // A byte of a double-byte character may hide a delimiter: those lines by the rules.
    if (high_bytes_to_rules) marks |= word & ~kLowSevenBits;
    if (marks == commas) {
      // Commas only, each ending a field: when none of them ends a wanted
      // field nor the last one needed, they are counted and passed.
      const int n = static_cast<int>(((commas >> 7) * kEachByte) >> 56);  // one per byte
      if (passable(n)) {
        if (n > 0) {
          field += n;
          start = pos + static_cast<std::size_t>((63 - std::countl_zero(commas)) / 8) + 1;
        }
        continue;
      }
    }
    for (; marks != 0; marks &= marks - 1) {
      const std::uint64_t lowest = marks & (~marks + 1);
      if ((commas & lowest) == 0) return by_rules();
      if (cut(pos + static_cast<std::size_t>(std::countr_zero(lowest) / 8))) return count_ = field;
    }
  }
  for (; pos < size; ++pos) {
    const char c = begin[pos];
    if (c == delimiter) {
      if (cut(pos)) return count_ = field;
    } else if (c == '"' || c == '\n' || (high_bytes_to_rules && (c & 0x80) != 0)) {
      return by_rules();
    }
  }
  cut(size);
  return count_ = field;
}

int FieldViews::split(int max_fields, std::string_view line) {
  return split_by(max_fields, line, ',', false, CsvDialect{});
}

int FieldViews::split(int max_fields, std::string_view line, const CsvDialect& dialect) {
  if (dialect.is_default()) return split(max_fields, line);
  return split_by(max_fields, line, dialect.delimiter, dialect.delimiter_can_trail(), dialect);
}

}  // namespace kelvorin
