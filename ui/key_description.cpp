/*
 * Puts together the one-line label of a key from its slot in the key table, with an optional
 * column name.
 */
#include "ui/key_description.h"

namespace kelvorin {

std::string key_description(const KeyTable& keys, int slot, const std::string& name) {
  const auto index = static_cast<std::size_t>(slot);
  const char* attribute = keys.attr[index] == KeyAttribute::kCharacter ? "CHARACTER" : "NUMERIC  ";
  const char* order = keys.order[index] == KeyOrder::kAscending ? "ASCENDING" : "DECENDING";
  // keyptr counts from 0 and the label from 1, so a keyptr of 4 shows as 5.
  std::string column = name.empty() ? std::to_string(keys.keyptr[index] + 1) : name;
  if (!keys.part[index].whole()) column += "." + key_part_text(keys.part[index]);
  return "Key" + std::to_string(slot + 1) + "=" + column + " " + attribute + " " + order;
}

}  // namespace kelvorin
