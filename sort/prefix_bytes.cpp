/*
 * Tracks which of the 24 key bytes vary across a set of prefixes: add() ORs each later prefix's
 * XOR with the first into differ_, and mask() reduces those bits to one flag per byte.
 */
#include "sort/prefix_bytes.h"

#include <bit>
#include <cstring>

namespace kelvorin {
namespace {

std::uint64_t big_endian(std::uint64_t word) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

KeyCodec::Prefix prefix_of(const unsigned char* bytes) {
  std::uint64_t words[3];
  std::memcpy(words, bytes, kPrefixSize);
  return {big_endian(words[0]), big_endian(words[1]), big_endian(words[2])};
}

}  // namespace

std::array<unsigned char, kPrefixSize> prefix_bytes_of(const KeyCodec::Prefix& prefix) {
  std::array<unsigned char, kPrefixSize> bytes;
  const std::uint64_t words[3] = {big_endian(prefix.high), big_endian(prefix.middle),
                                  big_endian(prefix.low)};
  std::memcpy(bytes.data(), words, kPrefixSize);
  return bytes;
}

void PrefixBytes::add(const KeyCodec::Prefix& prefix) {
  if (empty_) {
    base_ = prefix;
    empty_ = false;
    return;
  }
  differ_.high |= prefix.high ^ base_.high;
  differ_.middle |= prefix.middle ^ base_.middle;
  differ_.low |= prefix.low ^ base_.low;
}

void PrefixBytes::add(const PrefixBytes& other) {
  if (other.empty_) return;
  // The other base counts as a prefix here: where the two bases agree, other's differences hold
  // against this base too, and where they disagree this call marks the bit.
  add(other.base_);
  differ_.high |= other.differ_.high;
  differ_.middle |= other.differ_.middle;
  differ_.low |= other.differ_.low;
}

std::uint32_t PrefixBytes::mask() const {
  const auto bytes = prefix_bytes_of(differ_);
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    // One differing bit is enough: differ_.high of 0x0001000000000000 makes byte 1 nonzero and
    // yields mask 0x2.
    if (bytes[i] != 0) mask |= std::uint32_t{1} << i;
  }
  return mask;
}

PrefixBytes PrefixBytes::from(const KeyCodec::Prefix& base, std::uint32_t mask) {
  std::array<unsigned char, kPrefixSize> bytes{};
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    // A mask does not tell which bits varied, so the whole byte is set; mask() then returns the
    // same low 24 bits.
    if ((mask >> i & 1U) != 0) bytes[i] = 0xFF;
  }
  PrefixBytes result;
  result.base_ = base;
  result.differ_ = prefix_of(bytes.data());
  result.empty_ = false;
  return result;
}

}  // namespace kelvorin
