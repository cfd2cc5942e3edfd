#include "sort/work_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/test_dir.h"

namespace kelvorin {
namespace {

using testing::TestDir;

TEST(WorkFiles, NamesOfWorkFiles) {
  struct Case {
    const char* name;
    bool is_work_file;
  };
  const Case cases[] = {{"SORTWORK.0", true},    {"SORTWORK.99", true},   {"SORTWORK.100", true},
                        {"SORTWORK.MRG", true},  {"SORTWORK.txt", false}, {"SORTWORK.", false},
                        {"SORTWORK.1a", false},  {"SORTWORK.-1", false},  {"sortwork.1", false},
                        {"SORTWORK.mrg", false}, {"XSORTWORK.1", false},  {"SORTWORK.MRG2", false},
                        {"SORTWORK", false}};
  for (const Case& c : cases) EXPECT_EQ(is_work_file_name(c.name), c.is_work_file) << c.name;
}

TEST(WorkFiles, PathsAreBareNamesInTheCurrentDirectory) {
  EXPECT_EQ(run_file_path(".", 3), std::filesystem::path("SORTWORK.3"));
  EXPECT_EQ(run_file_path("", 0), std::filesystem::path("SORTWORK.0"));
  EXPECT_EQ(run_file_path("/tmp/w", 100), std::filesystem::path("/tmp/w/SORTWORK.100"));
  EXPECT_EQ(merge_file_path("."), std::filesystem::path("SORTWORK.MRG"));
  EXPECT_EQ(merge_file_path("/tmp/w"), std::filesystem::path("/tmp/w/SORTWORK.MRG"));
}

TEST(WorkFiles, RemovalTakesOnlyWorkFiles) {
  TestDir dir;
  for (const char* name : {"SORTWORK.0", "SORTWORK.7", "SORTWORK.123", "SORTWORK.MRG",
                           "SORTWORK.txt", "SORTWORK.1a", "sortwork.2", "KELVORIN.WK"}) {
    dir.write(name, "x\r\n");
  }
  std::filesystem::create_directory(dir / "SORTWORK.9");
  remove_work_files(dir.path());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KELVORIN.WK", "SORTWORK.1a", "SORTWORK.9",
                                                   "SORTWORK.txt", "sortwork.2"}));
}

TEST(WorkFiles, RemovalKeepsTheFileToKeep) {
  TestDir dir;
  dir.write("SORTWORK.4", "input\r\n");
  dir.write("SORTWORK.5", "x\r\n");
  remove_work_files(dir.path(), dir / "SORTWORK.4");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SORTWORK.4"});
}

TEST(WorkFiles, RemovalOfCreatedFilesLeavesOthers) {
  TestDir dir;
  for (const char* name : {"SORTWORK.0", "SORTWORK.1", "SORTWORK.2", "SORTWORK.MRG"}) {
    dir.write(name, "x\r\n");
  }
  remove_created_work_files(dir.path(), 2, false);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SORTWORK.2", "SORTWORK.MRG"}));
  remove_created_work_files(dir.path(), 0, true);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SORTWORK.2"});
}

TEST(WorkFiles, RemovalInAMissingDirectoryDoesNothing) {
  TestDir dir;
  remove_work_files(dir / "missing");
  remove_created_work_files(dir / "missing", 3, true);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace kelvorin
