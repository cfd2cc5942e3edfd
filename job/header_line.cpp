/*
 * Cuts the input's header into fields once, then picks names out by position, keys first and items
 * after them. Looking up a name and writing it are separate helpers, so plain and RFC 4180 output
 * part ways only where a text is appended.
 */
#include "job/header_line.h"

#include <vector>

#include "records/keys/key_table.h"
#include "records/text/rfc4180.h"
#include "records/text/text_split.h"

namespace kelvorin {

std::string header_output_line(std::string_view header, std::span<const int> key_positions,
                               std::span<const int> item_positions,
                               std::span<const ItemOperation> operations,
                               const CsvDialect& dialect) {
  std::vector<std::string> fields;
  const int count = split_csv_fields(kMaxFieldPosition, header, fields, dialect);
  // The views point into `fields`, which must not change after the split. For the header "a,b",
  // position 2 gives "b", and 0 or 3 gives an empty text.
  const auto field = [&](int position) -> std::string_view {
    return position >= 1 && position <= count
               ? std::string_view(fields[static_cast<std::size_t>(position - 1)])
               : std::string_view();
  };
  std::string line;
  const auto append = [&](int position) {
    if (dialect.rfc4180) {
      append_rfc4180_field(line, field(position), dialect);
    } else {
      line.append(field(position));
    }
  };
  for (const int position : key_positions) {
    append(position);
    line.push_back(dialect.delimiter);
  }
  for (std::size_t i = 0; i < item_positions.size(); ++i) {
    if (i > 0) line.push_back(dialect.delimiter);
    const ItemOperation operation = i < operations.size() ? operations[i] : ItemOperation::kSum;
    if (operation == ItemOperation::kSum) {
      append(item_positions[i]);
      continue;
    }
    // Put together before any quoting, so that RFC 4180 quotes enclose the operation and the name
    // as one field.
    const std::string text =
        std::string(operation_name(operation)) + "(" + std::string(field(item_positions[i])) + ")";
    if (dialect.rfc4180) {
      append_rfc4180_field(line, text, dialect);
    } else {
      line.append(text);
    }
  }
  line.push_back('\n');
  return line;
}

}  // namespace kelvorin
