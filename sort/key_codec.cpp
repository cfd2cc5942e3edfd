#include "sort/key_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "records/numeric_value.h"

namespace kelvorin {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::size_t kWordSize = sizeof(std::uint64_t);

std::uint64_t load_word(const char* from) {
  std::uint64_t word;
  std::memcpy(&word, from, kWordSize);
  return word;
}

void store_word(char* to, std::uint64_t word) {
  std::memcpy(to, &word, kWordSize);
}

// Unsigned keys in the order of compare_numbers: every number by value, -0
// equal to +0, and every not-a-number equal to the others and after all numbers.
std::uint64_t numeric_order_key(double value) {
  if (std::isnan(value)) return std::numeric_limits<std::uint64_t>::max();
  if (value == 0) value = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

int three_way(std::uint64_t a, std::uint64_t b) {
  return (a > b) - (a < b);
}

}  // namespace

KeyCodec::KeyCodec(const KeyTable& keys)
    : keys_(keys),
      keycount_(std::clamp(keys.keycount, 0, kMaxKeys)),
      fields_needed_(fields_needed(keys)) {}

int KeyCodec::split(std::string_view record) {
  return fields_.split(fields_needed_, record);
}

std::size_t KeyCodec::encoded_size() const {
  std::size_t size = 0;
  for (std::size_t k = 0; k < key_count(); ++k) {
    size += kWordSize;
    if (keys_.attr[k] == KeyAttribute::kCharacter) size += fields_[keys_.keyptr[k]].size();
  }
  return size;
}

void KeyCodec::encode(char* dest) const {
  for (std::size_t k = 0; k < key_count(); ++k) {
    const std::string_view text = fields_[keys_.keyptr[k]];
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      store_word(dest, numeric_order_key(numeric_value(text)));
      dest += kWordSize;
    } else {
      store_word(dest, text.size());
      if (!text.empty()) std::memcpy(dest + kWordSize, text.data(), text.size());
      dest += kWordSize + text.size();
    }
  }
}

KeyCodec::Prefix KeyCodec::prefix(const char* encoded, bool* complete) const {
  // Bytes of the comparable form: a character key's bytes with 0x00 written
  // as 0x00 0xFF and ended by 0x00 0x00 (so a text sorts before its
  // extensions), a numeric key's order bits big-endian; all inverted for a
  // descending key. Room for one byte more than the prefix shows whether the
  // form overflowed it.
  constexpr std::size_t kBytes = 24;
  unsigned char bytes[kBytes + 1] = {};
  std::size_t n = 0;
  bool whole = true;
  for (std::size_t k = 0; k < key_count() && n <= kBytes; ++k) {
    if (sign_of(keys_.order[k]) == 0) {  // a key that never decides: nothing beyond it is sure
      whole = false;
      break;
    }
    const std::size_t start = n;
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      const std::uint64_t word = load_word(encoded);
      for (int b = 7; b >= 0 && n <= kBytes; --b) {
        bytes[n++] = static_cast<unsigned char>(word >> (8 * b));
      }
      encoded += kWordSize;
    } else {
      const std::uint64_t length = load_word(encoded);
      const char* text = encoded + kWordSize;
      const std::size_t room = kBytes + 1 - n;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
      if (std::memchr(text, 0, take) == nullptr) {
        // The common text: no NUL byte to escape, copied at once.
        std::memcpy(bytes + n, text, take);
        n += take;
      } else {
        for (std::size_t i = 0; i < take && n <= kBytes; ++i) {
          bytes[n++] = static_cast<unsigned char>(text[i]);
          if (text[i] == 0 && n <= kBytes) bytes[n++] = 0xFF;
        }
      }
      if (take < length) n = kBytes + 1;  // cut short: the form overflows
      for (int end = 0; end < 2 && n <= kBytes; ++end) bytes[n++] = 0x00;
      encoded += kWordSize + length;
    }
    if (keys_.order[k] != KeyOrder::kAscending) {
      for (std::size_t i = start; i < std::min(n, kBytes + 1); ++i) bytes[i] ^= 0xFF;
    }
  }
  if (complete != nullptr) *complete = whole && n <= kBytes;
  const auto word_at = [&bytes](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, kWordSize);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
  };
  return {word_at(0), word_at(8), word_at(16)};
}

int KeyCodec::compare(const char* first, const char* second) const {
  return compare_from(0, first, second);
}

int KeyCodec::compare_from(int key, const char* first, const char* second) const {
  for (auto k = static_cast<std::size_t>(key); k < key_count(); ++k) {
    int result;
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      result = three_way(load_word(first), load_word(second));
      first += kWordSize;
      second += kWordSize;
    } else {
      const std::uint64_t first_length = load_word(first);
      const std::uint64_t second_length = load_word(second);
      const int bytes =
          std::memcmp(first + kWordSize, second + kWordSize, std::min(first_length, second_length));
      result = bytes != 0 ? (bytes > 0) - (bytes < 0) : three_way(first_length, second_length);
      first += kWordSize + first_length;
      second += kWordSize + second_length;
    }
    if (result != 0) return result * sign_of(keys_.order[k]);
  }
  return 0;
}

}  // namespace kelvorin
