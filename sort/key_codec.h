// The sort keys of a record in a compact byte form, extracted once per record
// so that comparisons never split a record again. Two encodings compare
// exactly as compare_records compares their records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/keys/key_table.h"
#include "records/text/csv_dialect.h"
#include "records/text/field_views.h"

namespace kelvorin {

class KeyCodec {
 public:
  // Records are cut into fields in `dialect` (the designed one by default).
  explicit KeyCodec(const KeyTable& keys, const CsvDialect& dialect = {});

  // Splits a record into the fields the keys need; returns the field count
  // (never more than fields_needed(keys)). The fields are views into the
  // record, which must stay unchanged until encode().
  int split(std::string_view record);
  // The same from fields another splitter cut in this codec's dialect with
  // at least fields_needed(keys) as its limit and every key field wanted;
  // they must stay unchanged until encode().
  int take(const FieldViews& fields);

  // Bytes encode() writes for the record split last; to be called between
  // split() and encode().
  std::size_t encoded_size() const;

  // Writes the sort form of the record split last to dest[0, encoded_size()):
  // the keys one after the other in a form whose bytes compare as the keys do
  // (memcmp order, a shorter form first when it is the other's start). A
  // character key is its bytes with 0x00 written as 0x00 0xFF and ended by
  // 0x00 0x00, so that a text sorts before its extensions; a numeric key is
  // the 8 bytes of an order key of its value, most significant first; a
  // descending key's bytes are inverted. No form is the start of another, so
  // two forms are equal exactly when the keys are. A missing field encodes as
  // empty text; a key with a part encodes its part's text.
  void encode(char* dest) const;

  // The first 24 bytes of a sort form as three words, zero past its end: a
  // smaller prefix means the record goes first. Equal prefixes decide nothing
  // unless the whole form fitted (`complete`, at most 24 bytes): two complete
  // prefixes are equal exactly when the keys are, and a prefix equal to a
  // complete one is complete too.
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
  static constexpr std::size_t kPrefixBytes = 24;
  static Prefix prefix(std::string_view encoded, bool* complete = nullptr) {
    return window(encoded, 0, complete);
  }
  // The same for the 24 bytes from encoded[offset] on (none when the form is
  // shorter): what decides between forms whose bytes before offset are equal.
  static Prefix window(std::string_view encoded, std::size_t offset, bool* complete = nullptr);

  // Three-way comparison of two sort forms; the sign agrees with
  // compare_records. Reads only within the two views, whatever their bytes.
  static int compare(std::string_view first, std::string_view second);

  // Whether `encoded` is exactly one sort form of this codec's keys.
  bool valid(std::string_view encoded) const;

 private:
  std::size_t key_count() const { return static_cast<std::size_t>(keycount_); }

  KeyTable keys_;
  int keycount_ = 0;
  int fields_needed_ = 0;
  FieldViews fields_;
  // The fields of the record split last when take() was given them, else
  // nullptr: fields_ holds them.
  const FieldViews* taken_ = nullptr;
  const FieldViews& record_fields() const { return taken_ != nullptr ? *taken_ : fields_; }
  // Key k's text in the record split last: its part of its field.
  std::string_view key_text(std::size_t k) const {
    const std::string_view field = record_fields()[keys_.keyptr[k]];
    return keys_.part[k].whole() ? field : key_part_of(field, keys_.part[k], dialect_.encoding);
  }
  // Which character keys of the record split last hold a NUL byte: found by
  // encoded_size(), used by encode().
  mutable bool escaped_[kMaxKeys] = {};
  CsvDialect dialect_;
};

}  // namespace kelvorin
