/*
 * Checks the text reader and writer byte for byte, on real files in a directory made for the test
 * at hand and on an in-memory file that hands out a few bytes per read. Tests of reading put raw
 * bytes into a file, pull the lines back out and compare them with the expected list; tests of
 * writing compare the bytes on disk after close(). The helper read_all drives one reader through
 * the three ways of reading, so a table of cases covers them all at once. Failures come from paths
 * that cannot be opened and from device files whose reads or writes fail, and must stay apart from
 * a normal end of file.
 */
#include "records/files/text_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kelvorin {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class TextFileTest : public testing::Test {
 protected:
  // mkdtemp replaces the trailing X's in the string it is given, so the pattern is a writable
  // local and becomes dir_ only after the call has succeeded.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvorin-records-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps carriage returns and Ctrl-Z as given. The stream is a temporary, closed at
  // the end of its statement, so the bytes are in the file before the path is returned. An
  // existing file of that name is replaced, which lets a table of cases reuse one name.
  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every line of the file, checking that reading ends with kEnd, and that
  // lines read as views are the same.
  static Lines read_all(const fs::path& path) {
    TextReader reader(Env::real());
    EXPECT_TRUE(reader.open(path)) << reader.error();
    Lines lines;
    // Starts non-empty so that the check for "" below shows that the read giving kEnd clears the
    // string, even for an empty file where no line ever replaced it.
    std::string line = "stale";
    ReadStatus status;
    while ((status = reader.read_line(line)) == ReadStatus::kLine) lines.push_back(line);
    EXPECT_EQ(status, ReadStatus::kEnd) << reader.error();
    EXPECT_EQ(line, "");
    // The end is lasting: asking again gives kEnd once more, not an error or another line.
    EXPECT_EQ(reader.read_line(line), ReadStatus::kEnd);
    EXPECT_TRUE(reader.close());

    // The same reader is opened again after close(), so the end, the line count and the Ctrl-Z
    // line of the pass before must not leak into this one.
    EXPECT_TRUE(reader.open(path)) << reader.error();
    Lines views;
    std::string_view view;
    while ((status = reader.read_line(view)) == ReadStatus::kLine) views.emplace_back(view);
    EXPECT_EQ(status, ReadStatus::kEnd) << reader.error();
    EXPECT_EQ(reader.read_line(view), ReadStatus::kEnd);
    // Taken before close() as the reference for the pass with read_lines below.
    const std::int64_t counted = reader.lines();
    const std::int64_t ctrl_z_line = reader.ctrl_z_line();
    EXPECT_TRUE(reader.close());
    EXPECT_EQ(views, lines);

    // Several lines at a time: the same lines, count and Ctrl-Z line.
    EXPECT_TRUE(reader.open(path)) << reader.error();
    Lines pieces;
    while ((status = reader.read_lines(view)) == ReadStatus::kLine) {
      EXPECT_FALSE(view.empty());
      while (!view.empty()) {
        // Cuts after the next line feed, or at the end of the view when there is none. For "a\nb",
        // find gives 1, so the first piece is 1 + 1 = 2 bytes; for the "b" left over, find gives
        // npos, and size() - 1 = 0 wins, making a piece of 1. The view must not be empty here, or
        // size() - 1 would wrap around.
        const std::size_t end = std::min(view.find('\n'), view.size() - 1) + 1;
        pieces.emplace_back(view.substr(0, end));
        view.remove_prefix(end);
      }
    }
    EXPECT_EQ(status, ReadStatus::kEnd) << reader.error();
    EXPECT_EQ(reader.lines(), counted);
    EXPECT_EQ(reader.ctrl_z_line(), ctrl_z_line);
    EXPECT_TRUE(reader.close());
    EXPECT_EQ(pieces, lines);
    return lines;
  }

  fs::path dir_;
};

TEST_F(TextFileTest, TranslationOnReading) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  };
  // Literals are split after \x1A where a letter such as c follows, since a hex escape would take
  // that letter as another digit. The NUL case passes its length of 4, as the string would
  // otherwise stop at the NUL.
  const std::vector<Case> cases = {
      {"LF ends", "a,1\nb,2\n", {"a,1\n", "b,2\n"}},
      {"CR LF ends", "a,1\r\nb,2\r\n", {"a,1\n", "b,2\n"}},
      {"CR inside a line", "a\r,1\r\r\n", {"a,1\n"}},
      {"CR alone ends nothing", "a\rb\rc\r", {"abc"}},
      {"last line without LF", "a\nb", {"a\n", "b"}},
      {"empty file", "", {}},
      {"empty lines", "\n\r\n", {"\n", "\n"}},
      {"Ctrl-Z in the middle",
       "a\nb\x1A"
       "c\nd\n",
       {"a\n", "b"}},
      {"Ctrl-Z at the start",
       "\x1A"
       "a\n",
       {}},
      {"Ctrl-Z at the very end", "a\r\nb\r\n\x1A", {"a\n", "b\n"}},
      {"NUL byte kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
      {"double-byte text untouched",
       "\x83\x5C\x81\x40\xE3\x81\x82\n",
       {"\x83\x5C\x81\x40\xE3\x81\x82\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_all(put("in.txt", c.bytes)), c.lines);
  }
}

TEST_F(TextFileTest, LinesLongerThanTheBufferAndCtrlZAfterARefill) {
  // That is 24 blocks of 128 KiB and 17 bytes more, so the line has to be gathered over many
  // blocks and its end does not fall on a block boundary.
  const std::string huge(3 * 1024 * 1024 + 17, 'x');
  // CR LF pairs straddle the buffer boundaries too.
  std::string crlf_lines;
  Lines expected_crlf;
  for (int i = 0; i < 200'000; ++i) {
    const std::string line = "record," + std::to_string(i);
    crlf_lines += line + "\r\n";
    expected_crlf.push_back(line + "\n");
  }
  expected_crlf.push_back(huge + "\n");
  // The Ctrl-Z comes megabytes into the file, well after the first block, and "gone" behind it
  // must not appear as a line.
  EXPECT_EQ(read_all(put("big.txt", crlf_lines + huge + "\r\n" + "\x1A" + "gone\n")),
            expected_crlf);
  EXPECT_EQ(read_all(put("huge.txt", huge)), Lines{huge});
}

TEST_F(TextFileTest, OpenFailuresSayWhy) {
  TextReader reader(Env::real());
  EXPECT_FALSE(reader.open(dir_ / "missing.txt"));
  EXPECT_EQ(reader.error(), "No such file or directory");
  EXPECT_FALSE(reader.is_open());
  std::string line;
  // A reader whose open failed answers kError, so a caller that ignores the failure cannot mistake
  // the file for an empty one.
  EXPECT_EQ(reader.read_line(line), ReadStatus::kError);

  // Reuses the reader after its failure: the reason must be the new one, not the one kept from the
  // call before.
  EXPECT_FALSE(reader.open(dir_));
  EXPECT_EQ(reader.error(), "Is a directory");

  TextWriter writer(Env::real());
  EXPECT_FALSE(writer.create(dir_ / "no-such-dir" / "out.txt"));
  EXPECT_EQ(writer.error(), "No such file or directory");
  EXPECT_FALSE(writer.write("a\n"));
  EXPECT_FALSE(writer.create(dir_));
  EXPECT_EQ(writer.error(), "Is a directory");
}

TEST_F(TextFileTest, WriterTurnsEachLineFeedIntoCrLf) {
  const fs::path path = put("out.txt", "old contents that must go away\n");
  TextWriter writer(Env::real());
  ASSERT_TRUE(writer.create(path)) << writer.error();
  EXPECT_TRUE(writer.write("a,1\n"));
  EXPECT_TRUE(writer.write("b"));
  // The length of 5 keeps the leading NUL in the string. Only the two line feeds gain a carriage
  // return; the lone \r and the Ctrl-Z go out unchanged, so the file holds 5 + 2 + 4 + 2 = 13
  // bytes.
  EXPECT_TRUE(writer.write(std::string("\0\n\n\r\x1A", 5)));
  EXPECT_TRUE(writer.write(""));
  EXPECT_TRUE(writer.close()) << writer.error();
  EXPECT_EQ(bytes_of(path), std::string("a,1\r\nb\0\r\n\r\n\r\x1A", 13));
}

TEST_F(TextFileTest, WriterWithBareLineFeedsWritesThemAsGiven) {
  const fs::path path = put("out.txt", "old\r\n");
  TextWriter writer(Env::real(), LineEnd::kLf);
  ASSERT_TRUE(writer.create(path)) << writer.error();
  EXPECT_TRUE(writer.write("a,1\nb"));
  // An empty body still writes the line end, which here finishes the "b" left open by the write
  // before.
  EXPECT_TRUE(writer.write_line(""));
  EXPECT_TRUE(writer.write_line("c"));
  EXPECT_TRUE(writer.close()) << writer.error();
  EXPECT_EQ(bytes_of(path), "a,1\nb\nc\n");
}

TEST_F(TextFileTest, WriterHandlesMoreThanItsBuffer) {
  // With its line feed the line is exactly 1 MiB, and the added carriage return takes it one byte
  // past that.
  const std::string line(1024 * 1024 - 1, 'y');
  const fs::path path = dir_ / "big-out.txt";
  TextWriter writer(Env::real());
  ASSERT_TRUE(writer.create(path));
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(writer.write(line + "\n"));
    expected += line + "\r\n";
  }
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(bytes_of(path), expected);
  EXPECT_EQ(read_all(path), Lines(3, line + "\n"));
}

// Lines of every length from 0 to 999 bytes, the buffer growing from its
// small start and flushed many times, with verbatim pieces in between: the
// bytes come out in order, none lost or doubled at a boundary.
TEST_F(TextFileTest, WriterKeepsTheOrderAcrossItsGrowthAndFlushes) {
  const fs::path path = dir_ / "lines.txt";
  TextWriter writer(Env::real());
  ASSERT_TRUE(writer.create(path));
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    // The letter changes with each length, so a piece swapped with its neighbour or repeated shows
    // up in the comparison.
    const std::string body(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(writer.write_line(body));
    expected += body + "\r\n";
    if (i % 97 == 0) {
      // The line feed inside this piece must stay bare, although the writer ends its lines with CR
      // LF.
      ASSERT_TRUE(writer.write_verbatim("|\n|"));
      expected += "|\n|";
    }
  }
  ASSERT_TRUE(writer.close()) << writer.error();
  EXPECT_EQ(bytes_of(path), expected);
}

TEST_F(TextFileTest, WriteFailureIsReported) {
  {
    TextWriter small(Env::real());  // the failure shows only when the buffer is flushed
    // /dev/full can be opened, but every write to it fails for lack of space.
    ASSERT_TRUE(small.create("/dev/full")) << small.error();
    EXPECT_TRUE(small.write("a\n"));
    EXPECT_FALSE(small.close());
    EXPECT_EQ(small.error(), "No space left on device");
  }
  TextWriter large(Env::real());
  ASSERT_TRUE(large.create("/dev/full"));
  const std::string chunk(512 * 1024, 'z');
  bool ok = true;
  // Up to 2 MiB in all, more than the writer may hold back, so one of these writes has to flush
  // and report the failure. The loop stops at the first false.
  for (int i = 0; i < 4 && ok; ++i) ok = large.write(chunk);
  EXPECT_FALSE(ok);
  // The failure sticks: later writes and close() return false too, and error() keeps the first
  // reason.
  EXPECT_FALSE(large.write("more\n"));
  EXPECT_EQ(large.error(), "No space left on device");
  EXPECT_FALSE(large.close());
  EXPECT_EQ(large.error(), "No space left on device");
}

TEST_F(TextFileTest, ReadFailureIsNoEndOfFile) {
  // /proc/self/mem opens, but reading at offset 0 (never mapped) fails with EIO.
  TextReader reader(Env::real());
  ASSERT_TRUE(reader.open("/proc/self/mem")) << reader.error();
  std::string line;
  EXPECT_EQ(reader.read_line(line), ReadStatus::kError);
  EXPECT_EQ(reader.error(), "Input/output error");
  // A second read repeats the error instead of turning into an end of file.
  EXPECT_EQ(reader.read_line(line), ReadStatus::kError);
}

}  // namespace
}  // namespace kelvorin
namespace kelvorin {
namespace {

// Hands out its bytes a few at a time, as a pipe may.
class TricklingFile : public SequentialFile {
 public:
  TricklingFile(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  // Gives the smallest of the room offered, the step and what is left. at_ therefore never passes
  // the size, the subtraction cannot wrap, and after the last byte count is 0 without a failure,
  // which is the end of the file.
  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = std::min({capacity, step_, bytes_.size() - at_});
    bytes_.copy(buffer, count, at_);
    at_ += count;
    return {};
  }
  IoStatus close() override { return {}; }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

TEST(TextReaderPrefix, AByteOrderMarkIsSkippedOnlyWhenWhole) {
  // The near misses matter most: when only a part of the mark matches, the bytes already looked at
  // must come back as the start of the first line, and a line feed among them must still end that
  // line.
  const struct {
    std::string bytes;
    bool skipped;
    Lines lines;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "A,1\nB\n",
       true,
       {"A,1\n", "B\n"}},
      {"\xEF\xBB\xBF", true, {}},
      {"\xEF\xBB\r\xBF"
       "A\n",
       true,
       {"A\n"}},  // after the line-end translation
      {"A,1\n\xEF\xBB\xBF\n", false, {"A,1\n", "\xEF\xBB\xBF\n"}},
      {"\xEF\xBB"
       "A\n",
       false,
       {"\xEF\xBB"
        "A\n"}},
      {"\xEF\n"
       "A\n",
       false,
       {"\xEF\n", "A\n"}},
      {"\xEF\xBB", false, {"\xEF\xBB"}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // With a step of 1 the three bytes of the mark arrive in three reads, so the prefix has to be
    // matched across reads; 4096 delivers each case in one.
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      SCOPED_TRACE(c.bytes + " in reads of " + std::to_string(step));
      TextReader reader(Env::real());
      reader.adopt(std::make_unique<TricklingFile>(c.bytes, step));
      EXPECT_EQ(reader.skip_prefix(kUtf8ByteOrderMark), c.skipped);
      Lines lines;
      std::string line;
      while (reader.read_line(line) == ReadStatus::kLine) lines.push_back(line);
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(reader.error(), "");
    }
  }
}

// Where a Ctrl-Z ended the input and how many bytes after it were left: from
// a regular file's size, or read on and counted from a stream.
TEST_F(TextFileTest, ACtrlZTellsItsLineAndTheBytesAfterIt) {
  const std::string tail(300'000, 'z');  // beyond the first blocks of a read
  // The line is the count of lines handed out, plus one if the last had its line feed: "a\nb"
  // before the Ctrl-Z gives 2, "a,1\n" gives 1 + 1 = 2. Unread bytes are counted raw, so
  // "2\r\nc\n" makes 5, and a second Ctrl-Z counts as a byte like any other.
  const struct {
    const char* what;
    std::string bytes;
    std::int64_t line;  // 0: no Ctrl-Z reached
    std::uint64_t unread;
  } cases[] = {
      {"at the start of a line", "a,1\r\nb,2\n\x1A" + tail, 3, 300'000},
      {"inside a line",
       "a,1\nb,\x1A"
       "2\r\nc\n",
       2, 5},
      {"as the first byte", "\x1A\x1A", 1, 1},
      {"as the last byte", "a,1\n\x1A", 2, 0},
      {"behind a line without a line feed", "a\nb\x1A", 2, 0},
      {"none", "a\nb\n", 0, 0},
  };
  for (const auto& c : cases) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stream ? ", a stream" : ", a file"));
      TextReader reader(Env::real());
      if (stream) {
        reader.adopt(std::make_unique<TricklingFile>(c.bytes, 4096));
      } else {
        ASSERT_TRUE(reader.open(put("in.txt", c.bytes)));
      }
      std::string line;
      while (reader.read_line(line) == ReadStatus::kLine) {
        // Holds even for a line the Ctrl-Z cuts short: the line is handed out first, and only the
        // read that gives kEnd reports the Ctrl-Z.
        EXPECT_FALSE(reader.ended_at_ctrl_z()) << "before the Ctrl-Z is reached";
      }
      EXPECT_EQ(reader.ended_at_ctrl_z(), c.line > 0);
      EXPECT_EQ(reader.ctrl_z_line(), c.line);
      // The limit lies above the longest tail, so both the file and the stream must give an exact
      // count.
      const TextReader::Unread unread = reader.unread_after_ctrl_z(1'000'000);
      EXPECT_EQ(unread.bytes, c.unread);
      EXPECT_TRUE(unread.exact);
    }
  }
  // A stream is counted up to the limit only.
  TextReader reader(Env::real());
  reader.adopt(std::make_unique<TricklingFile>("a\n\x1A" + tail, 4096));
  std::string line;
  while (reader.read_line(line) == ReadStatus::kLine) {
  }
  // The count may pass the limit, since bytes arrive a read at a time, but must stay below the
  // 300,000 of the tail to show that reading stopped early.
  const TextReader::Unread unread = reader.unread_after_ctrl_z(100'000);
  EXPECT_FALSE(unread.exact);
  EXPECT_GE(unread.bytes, 100'000u);
  EXPECT_LT(unread.bytes, 300'000u);
}

}  // namespace
}  // namespace kelvorin
