#include "sort/key_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "records/numbers/numeric_value.h"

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

}  // namespace

KeyCodec::KeyCodec(const KeyTable& keys, const CsvDialect& dialect)
    : keys_(keys),
      keycount_(std::clamp(keys.keycount, 0, kMaxKeys)),
      fields_needed_(fields_needed(keys)),
      dialect_(dialect) {
  fields_.want(std::span<const int>(keys_.keyptr.data(), key_count()));
}

int KeyCodec::split(std::string_view record) {
  taken_ = nullptr;
  return fields_.split(fields_needed_, record, dialect_);
}

int KeyCodec::take(const FieldViews& fields) {
  taken_ = &fields;
  return std::min(fields.count(), fields_needed_);
}

namespace {

// Inverts bytes[0, size): a descending key's form.
void invert(char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; i + kWordSize <= size; i += kWordSize) store_word(bytes + i, ~load_word(bytes + i));
  for (; i < size; ++i) bytes[i] = static_cast<char>(~bytes[i]);
}

// Whether the word holds a zero byte (the classic bit trick: exact, no false
// positives, since only the lowest zero byte's borrow can set a flag wrongly
// and then a zero byte exists anyway).
bool has_zero_byte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  return ((word - kOnes) & ~word & kHighs) != 0;
}

// NUL bytes in a key text. Most texts have none, and short texts are the
// rule: two overlapping words answer that for 8 to 16 bytes.
std::size_t nul_count(std::string_view text) {
  const std::size_t n = text.size();
  if (n >= kWordSize && n <= 2 * kWordSize && !has_zero_byte(load_word(text.data())) &&
      !has_zero_byte(load_word(text.data() + n - kWordSize))) {
    return 0;
  }
  std::size_t count = 0;
  for (const char c : text) count += c == '\0' ? 1 : 0;
  return count;
}

std::uint64_t big_endian(std::uint64_t word) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

}  // namespace

std::size_t KeyCodec::encoded_size() const {
  std::size_t size = 0;
  for (std::size_t k = 0; k < key_count(); ++k) {
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      size += kWordSize;
    } else {
      const std::string_view text = key_text(k);
      // Each NUL byte takes two; the end mark two more.
      const std::size_t nuls = nul_count(text);
      size += text.size() + 2 + nuls;
      escaped_[k] = nuls > 0;
    }
  }
  return size;
}

void KeyCodec::encode(char* dest) const {
  for (std::size_t k = 0; k < key_count(); ++k) {
    const std::string_view text = key_text(k);
    char* const start = dest;
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      store_word(dest, big_endian(numeric_order_key(numeric_value(text))));
      dest += kWordSize;
    } else {
      if (!escaped_[k]) {
        if (!text.empty()) std::memcpy(dest, text.data(), text.size());
        dest += text.size();
      } else {
        for (const char c : text) {
          *dest++ = c;
          if (c == '\0') *dest++ = '\xFF';
        }
      }
      *dest++ = '\0';
      *dest++ = '\0';
    }
    if (keys_.order[k] != KeyOrder::kAscending)
      invert(start, static_cast<std::size_t>(dest - start));
  }
}

KeyCodec::Prefix KeyCodec::window(std::string_view encoded, std::size_t offset, bool* complete) {
  if (complete != nullptr) *complete = encoded.size() <= offset + kPrefixBytes;
  if (offset < encoded.size() && encoded.size() - offset >= kPrefixBytes) {
    const char* at = encoded.data() + offset;
    return {big_endian(load_word(at)), big_endian(load_word(at + kWordSize)),
            big_endian(load_word(at + 2 * kWordSize))};
  }
  char bytes[kPrefixBytes] = {};
  if (offset < encoded.size()) {
    std::memcpy(bytes, encoded.data() + offset, encoded.size() - offset);
  }
  return {big_endian(load_word(bytes)), big_endian(load_word(bytes + kWordSize)),
          big_endian(load_word(bytes + 2 * kWordSize))};
}

int KeyCodec::compare(std::string_view first, std::string_view second) {
  const std::size_t common = std::min(first.size(), second.size());
  const int bytes = common == 0 ? 0 : std::memcmp(first.data(), second.data(), common);
  if (bytes != 0) return (bytes > 0) - (bytes < 0);
  return (first.size() > second.size()) - (first.size() < second.size());
}

bool KeyCodec::valid(std::string_view encoded) const {
  std::size_t at = 0;
  const std::size_t size = encoded.size();
  for (std::size_t k = 0; k < key_count(); ++k) {
    if (keys_.attr[k] == KeyAttribute::kNumeric) {
      if (size - at < kWordSize) return false;
      at += kWordSize;
      continue;
    }
    // A character key ends at its mark; a mark byte is followed only by the
    // end mark's second byte or by the escape byte.
    const char mark = keys_.order[k] == KeyOrder::kAscending ? '\0' : '\xFF';
    for (;;) {
      const void* found = at < size ? std::memchr(encoded.data() + at, mark, size - at) : nullptr;
      if (found == nullptr) return false;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - encoded.data()) + 1;
      if (at == size) return false;
      const char next = encoded[at++];
      if (next == mark) break;
      if (next != static_cast<char>(~mark)) return false;
    }
  }
  return at == size;
}

}  // namespace kelvorin
