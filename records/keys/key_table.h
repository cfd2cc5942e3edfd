// The sort keys the user defines, and the comparison of two records by them.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/keys/key_part.h"
#include "records/text/csv_dialect.h"

namespace kelvorin {

inline constexpr int kMaxKeys = 10;
inline constexpr int kMaxFieldPosition = 100;  // positions 1 to 100

// How a key compares its texts: byte by byte, or by their numeric values.
enum class KeyAttribute : int { kCharacter = 0, kNumeric = 1 };

// Which way a key sorts; the value is the factor of a comparison's result.
enum class KeyOrder : int { kAscending = 1, kDescending = -1 };

inline int sign_of(KeyOrder order) {
  return static_cast<int>(order);
}

struct KeyTable {
  int keycount = 1;                    // keys 0..keycount-1 take part, in that order
  int keyidx = 0;                      // the key the key editor addresses
  std::array<int, kMaxKeys> keyptr{};  // 0-based field number of each key
  std::array<KeyAttribute, kMaxKeys> attr{};
  std::array<KeyOrder, kMaxKeys> order{
      KeyOrder::kAscending, KeyOrder::kAscending, KeyOrder::kAscending, KeyOrder::kAscending,
      KeyOrder::kAscending, KeyOrder::kAscending, KeyOrder::kAscending, KeyOrder::kAscending,
      KeyOrder::kAscending, KeyOrder::kAscending};
  // The characters of its field each key takes; the whole field by default.
  // The part is the key's text wherever it counts: it sorts, groups and is
  // written to the output.
  std::array<KeyPart, kMaxKeys> part{};
};

// One key, field 1, character, ascending, in every slot: the window's start.
KeyTable initial_key_table();

// The field count a record needs to have every key field present, and so the
// largest field count worth splitting: max(keycount, highest keyptr + 1).
int fields_needed(const KeyTable& keys);

// Three-way comparison of two numeric values: -1, 0 or +1. A not-a-number
// equals every other not-a-number and is greater than every number.
int compare_numbers(double a, double b);

// The key texts of a record: for each key its part (key_part_of, in the
// dialect's encoding) of the text of its field as split_csv_fields leaves it
// (in `dialect`); a field the record lacks reads as the empty text. `scratch` is reused between
// calls to avoid allocations.
void extract_key_texts(const KeyTable& keys, std::string_view record,
                       std::vector<std::string>& scratch, std::vector<std::string>& key_texts,
                       const CsvDialect& dialect = {});

// Compares two records' key texts by the keys: character keys byte by byte as
// unsigned values (a prefix is smaller), numeric keys by numeric_value. Returns
// -order[k] / +order[k] at the first key that differs, 0 when all are equal.
int compare_key_texts(const KeyTable& keys, std::span<const std::string> first,
                      std::span<const std::string> second);

// compare_key_texts on the key texts of two stored records.
int compare_records(const KeyTable& keys, std::string_view first, std::string_view second,
                    const CsvDialect& dialect = {});

}  // namespace kelvorin
