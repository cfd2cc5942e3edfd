// Which bytes of the records' 24-byte key prefixes differ: a work file keeps
// one base prefix and, per record, only the bytes its mask marks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sort/key_codec.h"

namespace kelvorin {

inline constexpr std::size_t kPrefixSize = 3 * sizeof(std::uint64_t);

// The prefix as 24 bytes, most significant first.
std::array<unsigned char, kPrefixSize> prefix_bytes_of(const KeyCodec::Prefix& prefix);

// Which prefix bytes differ between records: a base prefix and a mask.
class PrefixBytes {
 public:
  PrefixBytes() = default;
  // The first prefix seen is the base; later ones add the bytes they change.
  void add(const KeyCodec::Prefix& prefix);
  // Adds another file's base and mask.
  void add(const PrefixBytes& other);

  KeyCodec::Prefix base() const { return base_; }
  // Bit i set: byte i of the prefix (most significant first) varies.
  std::uint32_t mask() const;

  static PrefixBytes from(const KeyCodec::Prefix& base, std::uint32_t mask);

 private:
  KeyCodec::Prefix base_;
  KeyCodec::Prefix differ_;  // the bits some prefix does not share with the base
  bool empty_ = true;
};

}  // namespace kelvorin
