#include "records/text/field_projection.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records/text/text_split.h"

namespace kelvorin {
namespace {

using namespace std::string_literals;

struct ProjectionCase {
  std::vector<int> positions;
  int field_limit;
  std::string record;
  std::optional<std::string> projected;  // nullopt: kept whole
  CsvDialect dialect = {};
};

CsvDialect dialect_of(char delimiter, bool rfc4180 = false) {
  CsvDialect dialect;
  dialect.delimiter = delimiter;
  dialect.rfc4180 = rfc4180;
  return dialect;
}

TEST(FieldProjection, TableOfRecords) {
  const std::vector<ProjectionCase> cases = {
      // The sales layout: keys 1 and 3, items 4 and 5.
      {{1, 3, 4, 5}, 5, "CU0623341,PRD83251,69,76,373.38\n", "CU0623341,,69,76,373.38\n"},
      // No line end stays none; positions in any order and twice.
      {{5, 1, 1}, 5, "a,b,c,d,e", "a,,,,e"},
      // Fields past the limit are never read, so they go.
      {{2}, 3, "a,b,c,d,e\n", ",b,\n"},
      // A record shorter than the limit keeps its count.
      {{1, 4}, 6, "a,b,c\n", "a,,\n"},
      {{3}, 3, "\n", "\n"},
      {{1}, 2, "", ""},
      {{2}, 2, "x,\n", ",\n"},
      // A wanted field that is empty, and the last field wanted.
      {{1, 3}, 3, ",abc,\n", ",,\n"},
      // Quotes and inner line feeds go to the rules: kept whole.
      {{1}, 3, "\"a,b\",c,d\n", std::nullopt},
      {{1}, 3, "a,b\nc,d\n", std::nullopt},
      // Bytes of any value are texts like any other with the comma.
      {{2}, 3, "\x82\xa0,\x83\x5c\0z,\x81\x40\n"s, ",\x83\x5c\0z,\n"s},
      // Another delimiter; one a CP932 character can end in sends high bytes
      // to the rules.
      {{2}, 3, "a;b;c\n", ";b;\n", dialect_of(';')},
      {{2}, 3, "a|b|c\n", "|b|\n", dialect_of('|')},
      {{2}, 3, "\x83|a|b|c\n", std::nullopt, dialect_of('|')},
      // RFC 4180: blanks are texts; a quoted record is kept whole.
      {{2}, 3, " a , b , c \n", ", b ,\n", dialect_of(',', true)},
      {{2}, 3, "a,\"b\"\"\",c\n", std::nullopt, dialect_of(',', true)},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.record));
    FieldProjection projection({c.positions, c.field_limit}, c.dialect);
    std::string out = "untouched";
    const bool projected = projection.project(c.record, out);
    ASSERT_EQ(projected, c.projected.has_value());
    EXPECT_EQ(out, c.projected.value_or("untouched"));
  }
}

// Whatever the record, its projection cuts into the same field count and the
// same texts of the fields kept, and a record that is not projected still
// leaves its kept fields readable.
TEST(FieldProjection, KeptFieldsSplitAsInTheWholeRecord) {
  std::mt19937 random(20261215);
  const std::string alphabet = "ab,,;|\"\n \x83\x81";
  const std::vector<CsvDialect> dialects = {dialect_of(','), dialect_of('|'), dialect_of(',', true),
                                            dialect_of(';')};
  const std::vector<int> positions = {2, 5, 7};
  std::vector<std::string> whole;
  std::vector<std::string> cut;
  for (int round = 0; round < 4000; ++round) {
    const CsvDialect& dialect = dialects[static_cast<std::size_t>(round) % dialects.size()];
    const int limit = 7 + round % 3;
    std::string record;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) record.push_back(alphabet[random() % alphabet.size()]);
    if (round % 2 == 0) record.push_back('\n');
    SCOPED_TRACE(testing::PrintToString(record));
    FieldProjection projection({positions, limit}, dialect);
    std::string out;
    const bool projected = projection.project(record, out);
    const int count = split_csv_fields(limit, record, whole, dialect);
    EXPECT_EQ(projection.fields().count(), count);
    for (const int p : positions) {
      const std::string expected = p <= count ? whole[static_cast<std::size_t>(p - 1)] : "";
      EXPECT_EQ(projection.fields()[p - 1], expected);
    }
    if (!projected) continue;
    EXPECT_LE(out.size(), record.size());
    ASSERT_EQ(split_csv_fields(limit, out, cut, dialect), count);
    for (const int p : positions) {
      if (p <= count) {
        EXPECT_EQ(cut[static_cast<std::size_t>(p - 1)], whole[static_cast<std::size_t>(p - 1)]);
      }
    }
  }
}

}  // namespace
}  // namespace kelvorin
