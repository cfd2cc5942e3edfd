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

namespace {

constexpr std::size_t kPrefixBytes = 24;

// The first bytes of the comparable form, key by key: a character key's bytes
// with 0x00 written as 0x00 0xFF and ended by 0x00 0x00 (so a text sorts
// before its extensions), a numeric key's order bits big-endian; all inverted
// for a descending key. Room for one byte more than the prefix shows whether
// the form overflowed it; bytes past the form are zero.
class PrefixBuilder {
 public:
  bool full() const { return size_ > kPrefixBytes; }
  std::size_t size() const { return size_; }

  void add_number(std::uint64_t order) {
    const std::uint64_t big =
        std::endian::native == std::endian::little ? __builtin_bswap64(order) : order;
    std::memcpy(bytes_ + size_, &big, kWordSize);  // the slack takes what passes the prefix
    size_ = std::min(size_ + kWordSize, kPrefixBytes + 1);
  }

  void add_text(std::string_view text) {
    const std::size_t take = std::min(text.size(), kPrefixBytes + 1 - size_);
    bool plain = true;  // no NUL byte to escape
    for (std::size_t i = 0; i < take; ++i) plain = plain && text[i] != '\0';
    if (plain) {
      if (take > 0) std::memcpy(bytes_ + size_, text.data(), take);
      size_ += take;
    } else {
      for (std::size_t i = 0; i < take && size_ <= kPrefixBytes; ++i) {
        bytes_[size_++] = static_cast<unsigned char>(text[i]);
        if (text[i] == '\0' && size_ <= kPrefixBytes) bytes_[size_++] = 0xFF;
      }
    }
    if (take < text.size()) size_ = kPrefixBytes + 1;  // cut short: the form overflows
    size_ = std::min(size_ + 2, kPrefixBytes + 1);     // the end mark, zero already
  }

  void invert_from(std::size_t start) {
    std::size_t i = start;
    for (; i + kWordSize <= size_; i += kWordSize) {
      std::uint64_t word;
      std::memcpy(&word, bytes_ + i, kWordSize);
      word = ~word;
      std::memcpy(bytes_ + i, &word, kWordSize);
    }
    for (; i < size_; ++i) bytes_[i] ^= 0xFF;
  }

  KeyCodec::Prefix prefix() const { return {word_at(0), word_at(8), word_at(16)}; }

 private:
  std::uint64_t word_at(std::size_t at) const {
    std::uint64_t word;
    std::memcpy(&word, bytes_ + at, kWordSize);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
  }

  unsigned char bytes_[kPrefixBytes + 1 + kWordSize] = {};
  std::size_t size_ = 0;
};

}  // namespace

template <class Keys>
KeyCodec::Prefix KeyCodec::build_prefix(Keys& keys, bool* complete) const {
  PrefixBuilder form;
  bool whole = true;
  for (std::size_t k = 0; k < key_count() && !form.full(); ++k) {
    if (sign_of(keys_.order[k]) == 0) {  // a key that never decides: nothing beyond it is sure
      whole = false;
      break;
    }
    const std::size_t start = form.size();
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      form.add_number(keys.number(k));
    } else {
      form.add_text(keys.text(k));
    }
    if (keys_.order[k] != KeyOrder::kAscending) form.invert_from(start);
  }
  if (complete != nullptr) *complete = whole && !form.full();
  return form.prefix();
}

KeyCodec::Prefix KeyCodec::prefix(const char* encoded, bool* complete) const {
  // The keys read one after the other from the encoding.
  struct Encoded {
    const char* at;
    std::uint64_t number(std::size_t /*key*/) {
      const std::uint64_t word = load_word(at);
      at += kWordSize;
      return word;
    }
    std::string_view text(std::size_t /*key*/) {
      const std::uint64_t length = load_word(at);
      const std::string_view bytes(at + kWordSize, static_cast<std::size_t>(length));
      at += kWordSize + length;
      return bytes;
    }
  } keys{encoded};
  return build_prefix(keys, complete);
}

KeyCodec::Prefix KeyCodec::prefix(bool* complete) const {
  struct Fields {
    const KeyCodec& codec;
    std::uint64_t number(std::size_t key) const {
      return numeric_order_key(numeric_value(text(key)));
    }
    std::string_view text(std::size_t key) const { return codec.fields_[codec.keys_.keyptr[key]]; }
  } keys{*this};
  return build_prefix(keys, complete);
}

bool KeyCodec::valid(std::string_view encoded) const {
  std::size_t left = encoded.size();
  const char* at = encoded.data();
  for (std::size_t k = 0; k < key_count(); ++k) {
    if (left < kWordSize) return false;
    const std::uint64_t length = keys_.attr[k] == KeyAttribute::kNumeric ? 0 : load_word(at);
    left -= kWordSize;
    at += kWordSize;
    if (length > left) return false;
    left -= static_cast<std::size_t>(length);
    at += length;
  }
  return left == 0;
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
