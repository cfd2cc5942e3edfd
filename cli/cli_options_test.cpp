#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvorin::cli {
namespace {

ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kelvorin-cli");
  return parse_cli(args);
}

TEST(ParseCli, WithoutKeysUsesTheWindowsStartingKey) {
  const auto outcome = parse({"-i", "3 5", "in.csv", "out.csv"});
  ASSERT_EQ(outcome.status, ParseStatus::kRun) << outcome.message;
  const KeyTable& keys = outcome.options.keys;
  EXPECT_EQ(keys.keycount, 1);
  EXPECT_EQ(keys.keyptr[0], 0);
  EXPECT_EQ(keys.attr[0], 0);
  EXPECT_EQ(keys.order[0], 1);
  EXPECT_EQ(outcome.options.items_text, "3 5");
  EXPECT_EQ(outcome.options.input_path, "in.csv");
  EXPECT_EQ(outcome.options.output_path, "out.csv");
  EXPECT_EQ(outcome.options.work_dir, ".");
  EXPECT_FALSE(outcome.options.verbose);
}

TEST(ParseCli, KeysInTheOrderGiven) {
  const auto outcome = parse({"-k", "3:n:d", "--key=1", "-k2:numeric", "--key", "7:c:descending",
                              "--items=4", "-T", "/tmp/w", "-S", "64M", "-v", "a", "b"});
  ASSERT_EQ(outcome.status, ParseStatus::kRun) << outcome.message;
  const KeyTable& keys = outcome.options.keys;
  ASSERT_EQ(keys.keycount, 4);
  const int expected[4][3] = {{2, 1, -1}, {0, 0, 1}, {1, 1, 1}, {6, 0, -1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(keys.keyptr[k], expected[k][0]) << k;
    EXPECT_EQ(keys.attr[k], expected[k][1]) << k;
    EXPECT_EQ(keys.order[k], expected[k][2]) << k;
  }
  EXPECT_EQ(outcome.options.work_dir, "/tmp/w");
  EXPECT_EQ(outcome.options.buffer_size, 64u << 20);
  EXPECT_TRUE(outcome.options.verbose);
}

TEST(ParseCli, Refusals) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-k", "2", "-k", "2:n", "-i", "1", "a", "b"}, "Key has already been asigned!"},
      {{"-k", "abc", "-i", "1", "a", "b"}, "ERROR KEY POSITION abc"},
      {{"-k", "", "-i", "1", "a", "b"}, "ERROR KEY POSITION "},
      {{"-k", "99999999999", "-i", "1", "a", "b"}, "ERROR KEY POSITION 99999999999"},
      {{"-k", "1:x", "-i", "1", "a", "b"}, "kelvorin-cli: invalid key '1:x'"},
      {{"-k", "1:n:up", "-i", "1", "a", "b"}, "kelvorin-cli: invalid key '1:n:up'"},
      {{"-k", "1:n:a:b", "-i", "1", "a", "b"}, "kelvorin-cli: invalid key '1:n:a:b'"},
      {{"-k1", "-k2", "-k3", "-k4", "-k5", "-k6", "-k7", "-k8", "-k9", "-k10", "-k11", "-i", "1",
        "a", "b"},
       "ERROR MORE THAN 10 KEYS"},
      {{"-i", "1", "a"}, "kelvorin-cli: expected INPUT and OUTPUT (see --help)"},
      {{"-i", "1", "a", "b", "c"}, "kelvorin-cli: expected INPUT and OUTPUT (see --help)"},
      {{"a", "b"}, "kelvorin-cli: -i ITEMS is required (see --help)"},
      {{"-x", "a", "b"}, "kelvorin-cli: unknown option '-x'"},
      {{"--verbose=yes", "a", "b"}, "kelvorin-cli: unknown option '--verbose=yes'"},
      {{"a", "b", "-i"}, "kelvorin-cli: option '-i' needs a value"},
      {{"-S", "12Q", "-i", "1", "a", "b"}, "kelvorin-cli: invalid buffer size '12Q'"},
      {{"-S", "0", "-i", "1", "a", "b"}, "kelvorin-cli: invalid buffer size '0'"},
  };
  for (const auto& c : cases) {
    const auto outcome = parse(c.args);
    EXPECT_EQ(outcome.status, ParseStatus::kError) << c.message;
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST(ParseCli, PositionsOutsideTheRangeAreLeftToTheJob) {
  // The job refuses them in its own order, after paths and items.
  const auto outcome = parse({"-k", "0", "-k", "101", "-i", "1", "a", "b"});
  ASSERT_EQ(outcome.status, ParseStatus::kRun) << outcome.message;
  EXPECT_EQ(outcome.options.keys.keyptr[0], -1);
  EXPECT_EQ(outcome.options.keys.keyptr[1], 100);
}

TEST(ParseCli, HelpAndVersionWinOverMissingOperands) {
  EXPECT_EQ(parse({"--help"}).status, ParseStatus::kHelp);
  EXPECT_EQ(parse({"-h"}).status, ParseStatus::kHelp);
  EXPECT_EQ(parse({"--version"}).status, ParseStatus::kVersion);
}

TEST(ParseCli, OperandsAfterDoubleDashMayStartWithADash) {
  const auto outcome = parse({"-i", "1", "--", "-in", "-out"});
  ASSERT_EQ(outcome.status, ParseStatus::kRun) << outcome.message;
  EXPECT_EQ(outcome.options.input_path, "-in");
  EXPECT_EQ(outcome.options.output_path, "-out");
}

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
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelvorin::cli
