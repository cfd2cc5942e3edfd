/*
 * Runs parse_size over a table: k, M and G multiply by 2^10, 2^20 and 2^30, and twenty nines are
 * refused because they exceed 64 bits.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace kelvorin::cli {
namespace {

TEST(ParseSize, Suffixes) {
  const struct {
    const char* text;
    bool ok;
    std::size_t bytes;
  } cases[] = {
      {"1048576", true, 1048576},
      {"512k", true, 512u << 10},
      {"64M", true, 64u << 20},
      {"2G", true, std::size_t{2} << 30},
      {"", false, 0},
      {"M", false, 0},
      {"-1", false, 0},
      {"1.5G", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    std::size_t bytes = 0;
    EXPECT_EQ(parse_size(c.text, bytes), c.ok) << c.text;
    // A refused text has no promised value in bytes.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelvorin::cli
