#include "records/field_views.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "records/text_split.h"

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

}  // namespace

// Inlined into both callers, so the comma's masks stay constants.
[[gnu::always_inline]] inline int FieldViews::split_by(int max_fields, std::string_view line,
                                                       char delimiter, bool high_bytes_to_rules,
                                                       const CsvDialect& dialect) {
  views_.clear();
  if (max_fields <= 0) return 0;
  // One pass for the common line, eight bytes at a time: commas cut, and a
  // quote or any line feed but the last byte sends the line to the
  // byte-by-byte rules. Bytes past the last field needed are never looked at.
  std::string_view body = line;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  const char* const begin = body.data();
  const std::size_t size = body.size();
  std::size_t start = 0;
  const auto cut = [&](std::size_t at) {
    views_.emplace_back(begin + start, at - start);
    start = at + 1;
    return static_cast<int>(views_.size()) == max_fields;
  };
  const auto by_rules = [&] {
    views_.clear();
    const int count = split_csv_fields(max_fields, line, copies_, dialect);
    for (const std::string& field : copies_) views_.emplace_back(field);
    return count;
  };
  std::size_t pos = 0;
  for (; pos + sizeof(std::uint64_t) <= size; pos += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, begin + pos, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t commas = bytes_equal(word, static_cast<unsigned char>(delimiter));
    std::uint64_t marks = commas | bytes_equal(word, '"') | bytes_equal(word, '\n');
    // A byte of a double-byte character may hide a delimiter: those lines by the rules.
    if (high_bytes_to_rules) marks |= word & ~kLowSevenBits;
    for (; marks != 0; marks &= marks - 1) {
      const std::uint64_t lowest = marks & (~marks + 1);
      if ((commas & lowest) == 0) return by_rules();
      if (cut(pos + static_cast<std::size_t>(std::countr_zero(lowest) / 8))) return max_fields;
    }
  }
  for (; pos < size; ++pos) {
    const char c = begin[pos];
    if (c == delimiter) {
      if (cut(pos)) return max_fields;
    } else if (c == '"' || c == '\n' || (high_bytes_to_rules && (c & 0x80) != 0)) {
      return by_rules();
    }
  }
  views_.emplace_back(begin + start, size - start);
  return count();
}

int FieldViews::split(int max_fields, std::string_view line) {
  return split_by(max_fields, line, ',', false, CsvDialect{});
}

int FieldViews::split(int max_fields, std::string_view line, const CsvDialect& dialect) {
  if (dialect.is_default()) return split(max_fields, line);
  return split_by(max_fields, line, dialect.delimiter, dialect.delimiter_can_trail(), dialect);
}

}  // namespace kelvorin
