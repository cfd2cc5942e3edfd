#include "sort/merge_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "records/console.h"
#include "records/key_table.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::crlf;
using testing::TestDir;

KeyTable one_key(int field, KeyAttribute attr, KeyOrder order) {
  KeyTable keys = initial_key_table();
  keys.keyptr[0] = field;
  keys.attr[0] = attr;
  keys.order[0] = order;
  return keys;
}

class MergeFilesTest : public ::testing::Test {
 protected:
  // Merges two files of the given bytes; the output's bytes land in output_.
  MergeCode merge(const std::string& first, const std::string& second, const KeyTable& keys) {
    dir_.write("first", first);
    dir_.write("second", second);
    const MergeCode result = merge_files(Env::real(), dir_ / "first", dir_ / "second", dir_ / "out",
                                         keys, console_, reason_);
    output_ = dir_.read("out");
    return result;
  }

  std::string name(const char* file) const { return (dir_ / file).string(); }

  TestDir dir_;
  StringConsole console_;
  std::string reason_;
  std::string output_;
};

TEST_F(MergeFilesTest, WorkedExampleWithItsConsoleLines) {
  ASSERT_EQ(merge(crlf("1,a\n3,b\n"), crlf("1,x\n2,y\n"),
                  one_key(0, KeyAttribute::kNumeric, KeyOrder::kAscending)),
            MergeCode::kOk);
  EXPECT_EQ(output_, crlf("1,a\n1,x\n2,y\n3,b\n"));
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("out") + "\n" + name("second") + " EOF\nmerge=4\n");
  EXPECT_EQ(reason_, "");
}

TEST_F(MergeFilesTest, OrderTiesAndTails) {
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    KeyTable keys;
    const char* output;
    const char* ended;  // the input named with " EOF"
    int count;
  };
  const Case cases[] = {
      {"all equal: first input whole, then second", "k,1\nk,2\n", "k,3\nk,4\n",
       one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending), "k,1\nk,2\nk,3\nk,4\n", "first",
       4},
      {"second wholly before first", "c\nd\n", "a\nb\n",
       one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending), "a\nb\nc\nd\n", "second", 4},
      {"descending numeric, tie to first", "10,f\n2,f\n", "10,s\n9,s\n1,s\n",
       one_key(0, KeyAttribute::kNumeric, KeyOrder::kDescending), "10,f\n10,s\n9,s\n2,f\n1,s\n",
       "first", 5},
      {"first empty", "", "a\nb\n", one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending),
       "a\nb\n", "first", 2},
      {"second empty", "a\nb\n", "", one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending),
       "a\nb\n", "second", 2},
      {"both empty", "", "", one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending), "",
       "first", 0},
      {"a missing key field reads as empty", "x,b\n", "y\nz,a\n",
       one_key(1, KeyAttribute::kCharacter, KeyOrder::kAscending), "y\nz,a\nx,b\n", "second", 3},
      {"a last line without line feed gets one", "a\nc", "b\nd\n",
       one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending), "a\nb\nc\nd\n", "first", 4},
  };
  for (const Case& c : cases) {
    console_.clear();
    ASSERT_EQ(merge(crlf(c.first), crlf(c.second), c.keys), MergeCode::kOk) << c.what;
    EXPECT_EQ(output_, crlf(c.output)) << c.what;
    EXPECT_EQ(console_.text(), "merge outfile=" + name("out") + "\n" + name(c.ended) +
                                   " EOF\nmerge=" + std::to_string(c.count) + "\n")
        << c.what;
  }
}

TEST_F(MergeFilesTest, LongLinesAndOddBytesPassUnchanged) {
  const std::string long_line = "b," + std::string(15000, 'x') + "\n";
  const std::string odd = std::string("c,\x81\x40\xE0\x5C,\0nul\n", 12);
  ASSERT_EQ(merge(crlf("a\n" + long_line), crlf(odd),
                  one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending)),
            MergeCode::kOk);
  EXPECT_EQ(output_, crlf("a\n" + long_line + odd));
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("out") + "\n" + name("first") + " EOF\nmerge=3\n");
}

TEST_F(MergeFilesTest, OpenFailuresCreateNoOutput) {
  dir_.write("first", "a\r\n");
  // A missing second input: the output is not created.
  EXPECT_EQ(merge_files(Env::real(), dir_ / "first", dir_ / "missing", dir_ / "out",
                        initial_key_table(), console_, reason_),
            MergeCode::kOpenFailed);
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("out") + "\nMerge open error " + name("missing") + "\n");
  EXPECT_EQ(reason_, "cannot open " + name("missing") + ": No such file or directory");
  EXPECT_EQ(dir_.read("out"), "<missing>");

  // A directory where the output should be.
  console_.clear();
  std::filesystem::create_directory(dir_ / "outdir");
  EXPECT_EQ(merge_files(Env::real(), dir_ / "first", dir_ / "first", dir_ / "outdir",
                        initial_key_table(), console_, reason_),
            MergeCode::kOpenFailed);
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("outdir") + "\nMerge open error " + name("outdir") + "\n");
  EXPECT_EQ(reason_, "cannot create " + name("outdir") + ": Is a directory");
}

TEST_F(MergeFilesTest, WriteFailureIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  dir_.write("first", "a\r\n");
  dir_.write("second", "b\r\n");
  EXPECT_EQ(merge_files(Env::real(), dir_ / "first", dir_ / "second", "/dev/full",
                        initial_key_table(), console_, reason_),
            MergeCode::kWriteFailed);
  EXPECT_EQ(reason_, "cannot write /dev/full: No space left on device");
  EXPECT_EQ(console_.text().find("merge="), std::string::npos);
}

}  // namespace
}  // namespace kelvorin
