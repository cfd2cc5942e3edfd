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
}

// Only the files the job noted go; a user's files of work-file names stay.
TEST(WorkFiles, RemovalTakesOnlyNotedFiles) {
  TestDir dir;
  for (const char* name :
       {"SORTWORK.0", "SORTWORK.00", "SORTWORK.1", "SORTWORK.123", "SORTWORK.MRG", "KELVORIN.WK"}) {
    dir.write(name, "x\r\n");
  }
  note_work_file(dir / "SORTWORK.0");
  note_work_file(dir / "SORTWORK.1");
  note_work_file(dir / "KELVORIN.WK");
  EXPECT_EQ(remove_work_file(dir / "SORTWORK.1"), "");
  EXPECT_EQ(remove_work_file(dir / "SORTWORK.1"), "") << "a file gone already is no failure";
  remove_noted_work_files();
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SORTWORK.00", "SORTWORK.123", "SORTWORK.MRG"}));
  // The list is empty now: nothing more goes.
  dir.write("SORTWORK.0", "x\r\n");
  remove_noted_work_files();
  EXPECT_EQ(dir.names().size(), 4u);
}

TEST(WorkFiles, FailedRemovalNamesTheFile) {
  TestDir dir;
  std::filesystem::create_directory(dir / "SORTWORK.2");
  dir.write("SORTWORK.2/inside", "x");
  note_work_file(dir / "SORTWORK.2");
  EXPECT_EQ(remove_work_file(dir / "SORTWORK.2"),
            "cannot remove " + (dir / "SORTWORK.2").string() + ": Directory not empty");
  forget_work_file(dir / "SORTWORK.2");
  remove_noted_work_files();
  EXPECT_TRUE(std::filesystem::exists(dir / "SORTWORK.2/inside"));
}

}  // namespace
}  // namespace kelvorin
