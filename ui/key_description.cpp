#include "ui/key_description.h"

namespace kelvorin {

std::string key_description(const KeyTable& keys, int slot) {
  const auto index = static_cast<std::size_t>(slot);
  const char* attribute = keys.attr[index] == KeyAttribute::kCharacter ? "CHARACTER" : "NUMERIC  ";
  const char* order = keys.order[index] == KeyOrder::kAscending ? "ASCENDING" : "DECENDING";
  return "Key" + std::to_string(slot + 1) + "=" + std::to_string(keys.keyptr[index] + 1) + " " +
         attribute + " " + order;
}

}  // namespace kelvorin
