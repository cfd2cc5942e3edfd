/*
 * Runs real merges of small work files in a scratch directory and checks what comes out: the
 * result code, the output bytes, the console lines and the reason for a failure. Records given as
 * plain strings are encoded and written as work files, then merged, and the results land in
 * fixture fields that the tests compare. Those fields are overwritten by the next merge, except
 * the console text, which piles up until cleared. The cases cover order and ties, a work file as
 * output, damaged or disordered input, and open and write failures.
 */
#include "sort/merge_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/files/console.h"
#include "records/keys/key_table.h"
#include "sort/run_buffer.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::crlf;
using testing::TestDir;

// Sets up the first key slot and leaves the others as initial_key_table gives them. Fields count
// from 0, so field 0 of "1,a" is "1".
KeyTable one_key(int field, KeyAttribute attr, KeyOrder order) {
  KeyTable keys = initial_key_table();
  keys.keyptr[0] = field;
  keys.attr[0] = attr;
  keys.order[0] = order;
  return keys;
}

const KeyTable kText = one_key(0, KeyAttribute::kCharacter, KeyOrder::kAscending);

// The job of every work file here.
RunFileOwner owner(std::int64_t number) {
  return {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}, number};
}

class MergeFilesTest : public ::testing::Test {
 protected:
  // Writes the records (lines without their line feed) as a work file, in
  // the order given.
  MergeInput work_file(const char* name, const std::vector<std::string>& records,
                       const KeyTable& keys) {
    KeyCodec codec(keys);
    // Outlives the first loop because the records are written in a second one, after all their
    // prefixes have been seen.
    std::vector<RunBuffer::Keys> record_keys(records.size());
    PrefixBytes bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::string line = records[i] + "\n";  // the codec keeps views into it
      codec.split(line);
      // Has to run while `line` is still alive, since the codec's views point into it.
      RunBuffer::encode(codec, record_keys[i]);
      bytes.add(record_keys[i].prefix);
    }
    TextWriter writer(Env::real(), LineEnd::kLf);
    EXPECT_TRUE(writer.create(dir_ / name));
    // `bytes` must be complete here: the file stores one base prefix and, per record, just the
    // bytes marked as varying, so a prefix added later would not be covered.
    RunFileWriter out(writer, bytes, owner(0));
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_TRUE(out.write({record_keys[i].prefix, records[i], record_keys[i].encoded}));
    }
    EXPECT_TRUE(out.finish());
    EXPECT_TRUE(writer.close());
    // The size is taken after finish(), when the whole file is accounted for. The index stays
    // null, which a merge that is not cut into ranges accepts.
    return {dir_ / name, static_cast<std::int64_t>(records.size()), out.bytes(), owner(0)};
  }

  // Keeps the console text, reason and counts in the fixture, then reads "out" back, whatever path
  // `output` names. A test that writes elsewhere must read that file itself.
  MergeCode merge(const std::vector<MergeInput>& inputs, const KeyTable& keys,
                  const MergeOutput& output) {
    const MergeCode result =
        merge_files(Env::real(), inputs, output, keys, console_, nullptr, reason_, written_);
    output_ = dir_.read("out");
    return result;
  }

  // Two work files merged into text lines.
  MergeCode merge(const std::vector<std::string>& first, const std::vector<std::string>& second,
                  const KeyTable& keys) {
    // The position in this list decides ties: on equal keys, records of `first` go ahead of those
    // of `second`.
    return merge({work_file("first", first, keys), work_file("second", second, keys)}, keys,
                 text_out());
  }

  std::string name(const char* file) const { return (dir_ / file).string(); }
  MergeOutput text_out() const { return {dir_ / "out", {}, LineEnd::kCrLf}; }

  TestDir dir_;
  StringConsole console_;
  std::string reason_;
  std::string output_;
  MergeWritten written_;
};

// The tie on 1 goes to the first file, then 2,y ends the second while 3,b still waits, so the
// second gets an EOF line. The first ends last, with nothing left to merge, and gets none.
TEST_F(MergeFilesTest, WorkedExampleWithItsConsoleLines) {
  ASSERT_EQ(merge({"1,a", "3,b"}, {"1,x", "2,y"},
                  one_key(0, KeyAttribute::kNumeric, KeyOrder::kAscending)),
            MergeCode::kOk);
  EXPECT_EQ(output_, crlf("1,a\n1,x\n2,y\n3,b\n"));
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("out") + "\n" + name("second") + " EOF\nmerge=4\n");
  EXPECT_EQ(reason_, "");
  EXPECT_EQ(written_.records, 4);
}

TEST_F(MergeFilesTest, OrderTiesAndTails) {
  // Keys longer than the prefix's 24 bytes, told apart only past them.
  const std::string k(30, 'k');
  struct Case {
    const char* what;
    std::vector<std::string> first;
    std::vector<std::string> second;
    KeyTable keys;
    const char* output;
    const char* ended;  // the input named with " EOF"
    int count;
  };
  // `ended` follows from which input runs out while the other has records. In the descending row
  // the output runs 10,f 10,s 9,s 2,f, which ends the first file while 1,s remains. Numeric
  // comparison matters there, as text order would put 9 above 10. With both inputs empty, one EOF
  // line is still expected, for the first.
  const Case cases[] = {
      {"all equal: first input whole, then second",
       {"k,1", "k,2"},
       {"k,3", "k,4"},
       kText,
       "k,1\nk,2\nk,3\nk,4\n",
       "first",
       4},
      {"second wholly before first", {"c", "d"}, {"a", "b"}, kText, "a\nb\nc\nd\n", "second", 4},
      {"descending numeric, tie to first",
       {"10,f", "2,f"},
       {"10,s", "9,s", "1,s"},
       one_key(0, KeyAttribute::kNumeric, KeyOrder::kDescending),
       "10,f\n10,s\n9,s\n2,f\n1,s\n",
       "first",
       5},
      {"first empty", {}, {"a", "b"}, kText, "a\nb\n", "first", 2},
      {"second empty", {"a", "b"}, {}, kText, "a\nb\n", "second", 2},
      {"both empty", {}, {}, kText, "", "first", 0},
      {"a missing key field reads as empty",
       {"x,b"},
       {"y", "z,a"},
       one_key(1, KeyAttribute::kCharacter, KeyOrder::kAscending),
       "y\nz,a\nx,b\n",
       "second",
       3},
      {"long keys: past the prefix, then ties",
       {k + "1", k + "3,f"},
       {k + "2", k + "3,s"},
       kText,
       "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk1\nkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk2\n"
       "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk3,f\nkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk3,s\n",
       "first",
       4},
  };
  for (const Case& c : cases) {
    // The rows share one fixture, so without this the lines of earlier rows would still be in the
    // text compared below.
    console_.clear();
    ASSERT_EQ(merge(c.first, c.second, c.keys), MergeCode::kOk) << c.what << ": " << reason_;
    EXPECT_EQ(output_, crlf(c.output)) << c.what;
    EXPECT_EQ(console_.text(), "merge outfile=" + name("out") + "\n" + name(c.ended) +
                                   " EOF\nmerge=" + std::to_string(c.count) + "\n")
        << c.what;
  }
}

TEST_F(MergeFilesTest, LongLinesAndOddBytesPassUnchanged) {
  const std::string long_line = "b," + std::string(300000, 'x');
  // The explicit length of 11 keeps the zero byte and the "nul" after it; without it the string
  // would stop at the zero.
  const std::string odd = std::string("c,\x81\x40\xE0\x5C,\0nul", 11);
  ASSERT_EQ(merge({"a", long_line}, {odd}, kText), MergeCode::kOk);
  EXPECT_EQ(output_, crlf("a\n" + long_line + "\n" + odd + "\n"));
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("out") + "\n" + name("first") + " EOF\nmerge=3\n");
}

// A merge into a work file: its reader gets the records back, keys and all,
// the size the merge reports, and the owner it names.
TEST_F(MergeFilesTest, IntoAWorkFile) {
  const std::string k(30, 'k');
  const std::vector<MergeInput> inputs = {work_file("first", {"a", k + "2"}, kText),
                                          work_file("second", {k + "1", "z"}, kText)};
  ASSERT_EQ(merge(inputs, kText,
                  MergeOutput{dir_ / "out", {}, LineEnd::kLf, RunFormat::kRecords, owner(5)}),
            MergeCode::kOk);
  EXPECT_EQ(written_.records, 4);
  // A later reader takes nothing beyond the reported size, so it has to match the file exactly.
  EXPECT_EQ(written_.bytes, output_.size());
  console_.clear();
  // Copies the size now, because the merge below overwrites written_. The owner has to be the one
  // the file was written with.
  const MergeInput again[] = {{dir_ / "out", 4, written_.bytes, owner(5)}};
  const MergeOutput text{dir_ / "text", {}, LineEnd::kLf};
  EXPECT_EQ(merge_files(Env::real(), again, text, kText, console_, nullptr, reason_, written_),
            MergeCode::kOk)
      << reason_;
  EXPECT_EQ(dir_.read("text"), "a\n" + k + "1\n" + k + "2\nz\n");
  // The size comes from output_, which still holds the work file's bytes, as written_ now
  // describes the text merge. Only the owner's number is wrong, and the reason names the number
  // found in the file, 5, not the 4 asked for.
  const MergeInput as_another[] = {{dir_ / "out", 4, output_.size(), owner(4)}};
  EXPECT_EQ(merge_files(Env::real(), as_another, text, kText, console_, nullptr, reason_, written_),
            MergeCode::kReadFailed);
  EXPECT_EQ(reason_,
            "cannot read " + name("out") + ": the head at byte 0 names file 5 of this job");
}

// Damage found while merging fails the merge with a reason naming the file.
TEST_F(MergeFilesTest, DamagedOrDisorderedInputsFailNamed) {
  const std::string k(30, 'k');
  struct Case {
    const char* what;
    std::vector<std::string> first;
    std::vector<std::string> second;
    const char* file;
    std::string error;
  };
  // Records in the reason count from 1. In the second row, k3 and k2 share their first 30 bytes,
  // so the fault shows only when the keys are compared beyond the prefix.
  const Case cases[] = {
      {"out of order", {"a", "c"}, {"d", "b"}, "second", "record 2 is out of order"},
      {"out of order past the prefix",
       {k + "1"},
       {k + "3", k + "2"},
       "second",
       "record 2 is out of order"},
      {"out of order at the start", {"b", "a"}, {"c"}, "first", "record 2 is out of order"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge(c.first, c.second, kText), MergeCode::kReadFailed) << c.what;
    EXPECT_EQ(reason_, "cannot read " + name(c.file) + ": " + c.error) << c.what;
  }

  // A record fewer than written, and a flipped byte.
  std::vector<MergeInput> inputs = {work_file("first", {"a", "b"}, kText)};
  inputs[0].records = 3;
  EXPECT_EQ(merge(inputs, kText, text_out()), MergeCode::kReadFailed);
  EXPECT_EQ(reason_, "cannot read " + name("first") + ": 2 records, 3 were written");
  // Restores the true count, so that the next failure can come only from the changed byte.
  inputs[0].records = 2;
  std::string bytes = dir_.read("first");
  // Flips one bit and keeps the size, which leaves the checksum to notice the damage.
  bytes[bytes.size() - 1] ^= 1;
  dir_.write("first", bytes);
  EXPECT_EQ(merge(inputs, kText, text_out()), MergeCode::kReadFailed);
  EXPECT_EQ(reason_, "cannot read " + name("first") + ": damaged block at byte 64 (checksum)");
}

TEST_F(MergeFilesTest, OpenFailuresCreateNoOutput) {
  // A missing second input: the output is not created.
  const std::vector<MergeInput> missing = {work_file("first", {"a"}, kText),
                                           {dir_ / "missing", 1, 100}};
  // The outfile line is printed before the inputs are opened, so it appears even though the output
  // is never created. "<missing>" is what reading a file that does not exist gives here.
  EXPECT_EQ(merge(missing, kText, text_out()), MergeCode::kOpenFailed);
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("out") + "\nMerge open error " + name("missing") + "\n");
  EXPECT_EQ(reason_, "cannot open " + name("missing") + ": No such file or directory");
  EXPECT_EQ(output_, "<missing>");

  // A directory where the output should be.
  console_.clear();
  std::filesystem::create_directory(dir_ / "outdir");
  // Uses just the input that does exist, so that the merge gets as far as creating its output.
  EXPECT_EQ(merge({missing[0]}, kText, MergeOutput{dir_ / "outdir", {}, LineEnd::kCrLf}),
            MergeCode::kOpenFailed);
  EXPECT_EQ(console_.text(),
            "merge outfile=" + name("outdir") + "\nMerge open error " + name("outdir") + "\n");
  EXPECT_EQ(reason_, "cannot create " + name("outdir") + ": Is a directory");
}

TEST_F(MergeFilesTest, WriteFailureIsReported) {
  // On Linux this device accepts being opened but fails writes with "no space left", which gives a
  // write failure without filling a disk.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(merge({work_file("first", {"a"}, kText), work_file("second", {"b"}, kText)}, kText,
                  MergeOutput{"/dev/full", {}, LineEnd::kCrLf}),
            MergeCode::kWriteFailed);
  EXPECT_EQ(reason_, "cannot write /dev/full: No space left on device");
  // The opening line has "merge outfile=", which does not contain "merge=", so this finds just the
  // closing count of a successful merge.
  EXPECT_EQ(console_.text().find("merge="), std::string::npos);
}

}  // namespace
}  // namespace kelvorin
