/*
 * Turns records into key texts and compares those texts key by key. A record is split only as far
 * as the keys need, each key's part is copied out of its field, and the first key that differs
 * decides the result. Extraction and comparison are separate steps, so key texts can be kept and
 * compared again without splitting the record anew.
 */
#include "records/keys/key_table.h"

#include <algorithm>
#include <cmath>

#include "records/numbers/numeric_value.h"
#include "records/text/text_split.h"

namespace kelvorin {
namespace {

int sign_of(int value) {
  return (value > 0) - (value < 0);
}

// A text the span lacks reads as empty, like a field the record lacks.
std::string_view text_at(std::span<const std::string> texts, std::size_t index) {
  return index < texts.size() ? std::string_view(texts[index]) : std::string_view();
}

}  // namespace

KeyTable initial_key_table() {
  return KeyTable{};
}

int fields_needed(const KeyTable& keys) {
  // The clamp keeps the loop inside the arrays of kMaxKeys entries, whatever keycount holds.
  const int count = std::clamp(keys.keycount, 0, kMaxKeys);
  int needed = count;
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    needed = std::max(needed, keys.keyptr[k] + 1);
  }
  return needed;
}

int compare_numbers(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // Both > and < are false for a not-a-number, so without this line it would equal every number
  // and break the sort order. If only `a` is one, 1 - 0 gives +1.
  if (a_nan || b_nan) return static_cast<int>(a_nan) - static_cast<int>(b_nan);
  return (a > b) - (a < b);
}

void extract_key_texts(const KeyTable& keys, std::string_view record,
                       std::vector<std::string>& scratch, std::vector<std::string>& key_texts,
                       const CsvDialect& dialect) {
  const int count = std::clamp(keys.keycount, 0, kMaxKeys);
  const int fields = split_csv_fields(fields_needed(keys), record, scratch, dialect);
  // resize keeps the strings already present and their buffers for reuse. Every slot must
  // therefore be assigned or cleared below, or a text of the previous record would remain.
  key_texts.resize(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    const int field = keys.keyptr[k];
    if (field >= 0 && field < fields) {
      key_texts[k].assign(
          key_part_of(scratch[static_cast<std::size_t>(field)], keys.part[k], dialect.encoding));
    } else {
      key_texts[k].clear();
    }
  }
}

int compare_key_texts(const KeyTable& keys, std::span<const std::string> first,
                      std::span<const std::string> second) {
  const int count = std::clamp(keys.keycount, 0, kMaxKeys);
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    const std::string_view a = text_at(first, k);
    const std::string_view b = text_at(second, k);
    // string_view compares through char_traits<char>, i.e. as unsigned bytes.
    const int result = keys.attr[k] == KeyAttribute::kCharacter
                           ? sign_of(a.compare(b))
                           : compare_numbers(numeric_value(a), numeric_value(b));
    // `result` is -1, 0 or +1 here, so the factor only turns its sign: +1 under a descending key
    // becomes -1.
    if (result != 0) return result * sign_of(keys.order[k]);
  }
  return 0;
}

int compare_records(const KeyTable& keys, std::string_view first, std::string_view second,
                    const CsvDialect& dialect) {
  // One scratch serves both records because the key texts are copied out of it before the second
  // split.
  std::vector<std::string> scratch;
  std::vector<std::string> first_keys;
  std::vector<std::string> second_keys;
  extract_key_texts(keys, first, scratch, first_keys, dialect);
  extract_key_texts(keys, second, scratch, second_keys, dialect);
  return compare_key_texts(keys, first_keys, second_keys);
}

}  // namespace kelvorin
