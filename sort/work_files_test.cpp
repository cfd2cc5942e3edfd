/*
 * Checks which names count as work files and how a directory and a number make a path.
 */
#include "sort/work_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvorin {
namespace {

TEST(WorkFiles, NamesOfWorkFiles) {
  struct Case {
    const char* name;
    bool is_work_file;
  };
  // The near misses cover a missing or mixed suffix, a sign, lower case, and extra text before or
  // after.
  const Case cases[] = {{"SORTWORK.0", true},    {"SORTWORK.99", true},   {"SORTWORK.100", true},
                        {"SORTWORK.MRG", true},  {"SORTWORK.txt", false}, {"SORTWORK.", false},
                        {"SORTWORK.1a", false},  {"SORTWORK.-1", false},  {"sortwork.1", false},
                        {"SORTWORK.mrg", false}, {"XSORTWORK.1", false},  {"SORTWORK.MRG2", false},
                        {"SORTWORK", false}};
  for (const Case& c : cases) EXPECT_EQ(is_work_file_name(c.name), c.is_work_file) << c.name;
}

TEST(WorkFiles, PathsAreBareNamesInTheCurrentDirectory) {
  // A path with "./" in front would compare unequal, so this checks the bare name itself.
  EXPECT_EQ(run_file_path(".", 3), std::filesystem::path("SORTWORK.3"));
  EXPECT_EQ(run_file_path("", 0), std::filesystem::path("SORTWORK.0"));
  EXPECT_EQ(run_file_path("/tmp/w", 100), std::filesystem::path("/tmp/w/SORTWORK.100"));
}

}  // namespace
}  // namespace kelvorin
