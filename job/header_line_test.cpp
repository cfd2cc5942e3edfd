/*
 * Compares whole output lines for small headers, so that order, delimiters and the closing line
 * feed are checked together, first without operations and then with one for each item.
 */
#include "job/header_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvorin {
namespace {

TEST(HeaderOutputLine, KeysThenItemsInTheirOwnOrder) {
  const struct {
    const char* header;
    std::vector<int> keys;
    std::vector<int> items;
    const char* line;
  } cases[] = {
      {"name,month,qty,price", {1}, {3}, "name,qty\n"},
      {"name,month,qty,price", {2, 1}, {4, 3}, "month,name,price,qty\n"},
      {"name,month,qty,price", {3}, {1, 2, 4}, "qty,name,month,price\n"},
      {"name,month,qty,price", {1}, {1}, "name,name\n"},
      // Blanks stay, quotes go and a quoted comma stays in its field.
      {"Customer Name, \"Amount, JPY\",x", {1}, {2}, "Customer Name, Amount, JPY\n"},
      // Fields the header lacks are empty, as they are for records.
      {"name", {1, 2}, {3}, "name,,\n"},
      {"name,month", {3}, {4, 2}, ",,month\n"},
      {"", {1}, {2}, ",\n"},
  };
  for (const auto& c : cases) {
    // Operations are left to their empty default here, so each item must come out as its bare
    // name.
    EXPECT_EQ(header_output_line(c.header, c.keys, c.items), c.line) << c.header;
  }
}

TEST(HeaderOutputLine, OperationsNameTheirColumns) {
  using enum ItemOperation;
  const std::vector<int> keys{1};
  const std::vector<int> items{2, 2, 2, 3, 4, 2};
  const std::vector<ItemOperation> operations{kSum, kMin, kMax, kMean, kCount, kSum};
  // Position 4 lies past the three header fields, so count is written around an empty name. The
  // last item shows that a plain sum after other operations is still written without parentheses.
  EXPECT_EQ(header_output_line("k,amount,qty", keys, items, operations),
            "k,amount,min(amount),max(amount),mean(qty),count(),amount\n");
}

}  // namespace
}  // namespace kelvorin
