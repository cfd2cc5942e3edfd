// The sort keys of a record in a compact byte form, extracted once per record
// so that comparisons never split a record again. Two encodings compare
// exactly as compare_records compares their records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/field_views.h"
#include "records/key_table.h"

namespace kelvorin {

class KeyCodec {
 public:
  explicit KeyCodec(const KeyTable& keys);

  // Splits a record into the fields the keys need; returns the field count
  // (never more than fields_needed(keys)). The fields are views into the
  // record, which must stay unchanged until encode().
  int split(std::string_view record);

  // Bytes encode() writes for the record split last.
  std::size_t encoded_size() const;

  // Writes the encoding of the record split last to dest[0, encoded_size()):
  // per key a character key as its 8-byte length and bytes, a numeric key as
  // an 8-byte order key of its value. A missing field encodes as empty text.
  void encode(char* dest) const;

  // The first 24 bytes of a byte-wise comparable form of all keys (character
  // keys with an end mark, numeric keys as order bits, descending keys
  // inverted), as three words: a smaller prefix means the record goes first.
  // Equal prefixes decide nothing, unless the whole form fitted (`complete`):
  // two complete prefixes are equal exactly when the keys are equal, and a
  // prefix equal to a complete one is complete too.
  struct Prefix {
    std::uint64_t high = 0;
    std::uint64_t middle = 0;
    std::uint64_t low = 0;
    bool operator==(const Prefix&) const = default;
    bool operator<(const Prefix& other) const {
      if (high != other.high) return high < other.high;
      if (middle != other.middle) return middle < other.middle;
      return low < other.low;
    }
  };
  Prefix prefix(const char* encoded, bool* complete = nullptr) const;
  // The same prefix for the record split last, read from its fields without
  // encoding them: a record whose prefix is complete needs no encoding.
  Prefix prefix(bool* complete = nullptr) const;

  // Three-way comparison of two encodings; the sign agrees with compare_records.
  int compare(const char* first, const char* second) const;

  // Whether `encoded` is exactly one encoding of this codec's keys, every
  // length inside it: compare() and prefix() read only within such a string.
  bool valid(std::string_view encoded) const;

 private:
  std::size_t key_count() const { return static_cast<std::size_t>(keycount_); }
  int compare_from(int key, const char* first, const char* second) const;
  template <class Keys>
  Prefix build_prefix(Keys& keys, bool* complete) const;

  KeyTable keys_;
  int keycount_ = 0;
  int fields_needed_ = 0;
  FieldViews fields_;
};

}  // namespace kelvorin
