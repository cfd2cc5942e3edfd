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

// The first eight bytes, big-endian and zero-padded: byte order as unsigned values.
std::uint64_t text_prefix(const char* bytes, std::size_t length) {
  std::uint64_t prefix = 0;
  const std::size_t count = std::min(length, kWordSize);
  for (std::size_t i = 0; i < count; ++i) {
    prefix |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (kWordSize - 1 - i));
  }
  return prefix;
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
  for (int k = 0; k < keycount_; ++k) {
    size += kWordSize;
    if (keys_.attr[k] <= 0) size += fields_[keys_.keyptr[k]].size();
  }
  return size;
}

void KeyCodec::encode(char* dest) const {
  for (int k = 0; k < keycount_; ++k) {
    const std::string_view text = fields_[keys_.keyptr[k]];
    if (keys_.attr[k] > 0) {
      store_word(dest, numeric_order_key(numeric_value(text)));
      dest += kWordSize;
    } else {
      store_word(dest, text.size());
      if (!text.empty()) std::memcpy(dest + kWordSize, text.data(), text.size());
      dest += kWordSize + text.size();
    }
  }
}

std::uint64_t KeyCodec::prefix(const char* encoded) const {
  if (keycount_ == 0 || keys_.order[0] == 0) return 0;
  const std::uint64_t ascending =
      keys_.attr[0] > 0 ? load_word(encoded) : text_prefix(encoded + kWordSize, load_word(encoded));
  return keys_.order[0] > 0 ? ascending : ~ascending;
}

int KeyCodec::compare(const char* first, const char* second) const {
  return compare_from(0, first, second);
}

int KeyCodec::compare_after_equal_prefix(const char* first, const char* second) const {
  if (keycount_ > 0 && keys_.attr[0] > 0 && keys_.order[0] != 0) {
    return compare_from(1, first + kWordSize, second + kWordSize);
  }
  return compare_from(0, first, second);
}

int KeyCodec::compare_from(int key, const char* first, const char* second) const {
  for (int k = key; k < keycount_; ++k) {
    int result;
    if (keys_.attr[k] > 0) {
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
    if (result != 0) return result * keys_.order[k];
  }
  return 0;
}

}  // namespace kelvorin
