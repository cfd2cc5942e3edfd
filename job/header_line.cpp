#include "job/header_line.h"

#include <vector>

#include "records/key_table.h"
#include "records/text_split.h"

namespace kelvorin {

std::string header_output_line(std::string_view header, std::span<const int> key_positions,
                               std::span<const int> item_positions,
                               std::span<const ItemOperation> operations) {
  std::vector<std::string> fields;
  const int count = split_csv_fields(kMaxFieldPosition, header, fields);
  const auto field = [&](int position) -> std::string_view {
    return position >= 1 && position <= count
               ? std::string_view(fields[static_cast<std::size_t>(position - 1)])
               : std::string_view();
  };
  std::string line;
  for (const int position : key_positions) {
    line.append(field(position));
    line.push_back(',');
  }
  for (std::size_t i = 0; i < item_positions.size(); ++i) {
    if (i > 0) line.push_back(',');
    const ItemOperation operation = i < operations.size() ? operations[i] : ItemOperation::kSum;
    if (operation == ItemOperation::kSum) {
      line.append(field(item_positions[i]));
    } else {
      line.append(operation_name(operation));
      line.push_back('(');
      line.append(field(item_positions[i]));
      line.push_back(')');
    }
  }
  line.push_back('\n');
  return line;
}

}  // namespace kelvorin
