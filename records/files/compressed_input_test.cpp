#include "records/files/compressed_input.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "records/files/stream_decoder.h"
#include "records/files/text_file.h"
#include "testing/compressed_fixtures.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::gzip;
using testing::zstd;

std::string xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

std::string bzip2(const std::string& text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  unsigned int size = static_cast<unsigned int>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     static_cast<unsigned int>(text.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

using Compressor = std::string (*)(const std::string&);
struct Format {
  const char* name;
  Compressor compress;
  Compression compression;
};
const Format kFormats[] = {{"gzip", gzip, Compression::kGzip},
                           {"zstd", zstd, Compression::kZstd},
                           {"xz", xz, Compression::kXz},
                           {"bzip2", bzip2, Compression::kBzip2}};

// Lines that do not repeat much, long enough to cross many of the reader's blocks.
std::string sample_text(int lines) {
  std::string text;
  std::uint32_t state = 12345;
  for (int i = 0; i < lines; ++i) {
    state = state * 1103515245u + 12345u;
    text += "customer" + std::to_string(state % 9973) + "," + std::to_string(i) + ",\x83\x7C," +
            std::to_string(state >> 7) + "\r\n";
  }
  return text;
}

// What the job's reader gives back for the file: every byte read, or the
// reason it stopped ("<error>" then the reason).
std::string read_through(const std::filesystem::path& path) {
  std::unique_ptr<SequentialFile> file;
  const IoStatus opened = open_input(Env::real(), path, file);
  if (!opened.ok()) return "<open error> " + opened.message();
  std::string bytes;
  std::vector<char> block(std::size_t{1} << 17);
  for (;;) {
    std::size_t count = 0;
    const IoStatus status = file->read(block.data(), block.size(), count);
    if (!status.ok()) return "<error> " + status.message();
    if (count == 0) break;
    bytes.append(block.data(), count);
  }
  EXPECT_TRUE(file->close().ok());
  return bytes;
}

TEST(CompressedInput, EachFormatReadsAsItsContents) {
  testing::TestDir dir;
  const std::string text = sample_text(12000);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string packed = format.compress(text);
    EXPECT_EQ(compression_of(packed.substr(0, kCompressionMagicSize)), format.compression);
    dir.write("in", packed);
    EXPECT_EQ(read_through(dir / "in"), text);
    // Two members one after the other read as one text, as the tools write them.
    dir.write("in", packed + format.compress("tail,1\n"));
    EXPECT_EQ(read_through(dir / "in"), text + "tail,1\n");
    // An empty file compressed is an empty input.
    dir.write("in", format.compress(""));
    EXPECT_EQ(read_through(dir / "in"), "");
  }
}

TEST(CompressedInput, DamagedOrCutStreamsFailNeverEndEarly) {
  testing::TestDir dir;
  const std::string text = sample_text(8000);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const std::string packed = format.compress(text);
    const std::string name = format.name;
    dir.write("in", packed.substr(0, packed.size() - 9));
    EXPECT_EQ(read_through(dir / "in"), "<error> the " + name + " data ends early");
    dir.write("in", packed.substr(0, packed.size() / 2));
    EXPECT_EQ(read_through(dir / "in"), "<error> the " + name + " data ends early");
    std::string damaged = packed;
    for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 16; ++i) damaged[i] ^= 0x5A;
    dir.write("in", damaged);
    EXPECT_EQ(read_through(dir / "in"), "<error> damaged " + name + " data");
    // Bytes after the last member that are no member (liblzma takes them
    // for the start of a stream cut off).
    dir.write("in", packed + "junk,1\n");
    EXPECT_EQ(read_through(dir / "in"), format.compression == Compression::kXz
                                            ? "<error> the xz data ends early"
                                            : "<error> damaged " + name + " data");
  }
}

TEST(CompressedInput, OtherBytesPassAsTheyAre) {
  testing::TestDir dir;
  const std::string long_text = sample_text(30000);
  // Texts that start like a format's magic but are not one, and short files.
  for (const std::string& text :
       {std::string(""), std::string("a"), std::string("BZh9,1\r\n"), std::string("BZh91AY&SX,2\n"),
        std::string("\x1F,1\n"), std::string("\x28\xB5,1\n"),
        std::string("abcdefghijk\n") + long_text}) {
    dir.write("in", text);
    EXPECT_EQ(read_through(dir / "in"), text);
  }
}

TEST(CompressedInput, TextReaderDecodesOnlyWhenAsked) {
  testing::TestDir dir;
  dir.write("in.gz", gzip("b,2\r\na,1\r\n"));
  TextReader reader(Env::real());
  ASSERT_TRUE(reader.open(dir / "in.gz", TextReader::Decode::kContents)) << reader.error();
  std::string line;
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(line, "b,2\n");
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(line, "a,1\n");
  EXPECT_EQ(reader.read_line(line), ReadStatus::kEnd);
  ASSERT_TRUE(reader.close());
  // The program's own files are read as stored.
  ASSERT_TRUE(reader.open(dir / "in.gz"));
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(line.substr(0, 2), "\x1F\x8B");
}

// A plain file is read again from its first byte, as the job's input is when
// grouping gives up (after a first look at its magic bytes, too); compressed
// contents and a pipe cannot be, and reading goes on where it was.
TEST(CompressedInput, OnlyAPlainFileIsReadTwice) {
  testing::TestDir dir;
  const std::string text =
      "\xEF\xBB\xBF"
      "b,2\r\na,1\r\n" +
      sample_text(30000);
  dir.write("in", text);
  dir.write("in.gz", gzip("b,2\r\na,1\r\n"));
  TextReader reader(Env::real());
  ASSERT_TRUE(reader.open(dir / "in", TextReader::Decode::kContents)) << reader.error();
  ASSERT_TRUE(reader.rewind().ok());  // before anything is read: nothing changes
  EXPECT_TRUE(reader.skip_prefix("\xEF\xBB\xBF"));
  std::string line;
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(line, "b,2\n");
  ASSERT_TRUE(reader.rewind().ok());
  EXPECT_EQ(reader.lines(), 0);
  std::string again;
  while (reader.read_line(line) == ReadStatus::kLine) again += line;
  std::string expected = text;
  std::erase(expected, '\r');
  EXPECT_EQ(again, expected);
  EXPECT_EQ(reader.file_bytes(), text.size());
  ASSERT_TRUE(reader.close());

  ASSERT_TRUE(reader.open(dir / "in.gz", TextReader::Decode::kContents)) << reader.error();
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(reader.rewind().code(), ESPIPE);
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(line, "a,1\n");
  ASSERT_TRUE(reader.close());

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "x\n", 2), 2);
  ::close(fds[1]);
  std::unique_ptr<SequentialFile> pipe;
  ASSERT_TRUE(Env::real().open_read("/dev/fd/" + std::to_string(fds[0]), pipe).ok());
  ::close(fds[0]);
  reader.adopt(std::move(pipe));
  EXPECT_EQ(reader.rewind().code(), ESPIPE);
  ASSERT_EQ(reader.read_line(line), ReadStatus::kLine);
  EXPECT_EQ(line, "x\n");
}

TEST(CompressedInput, MissingFileFailsToOpen) {
  testing::TestDir dir;
  std::unique_ptr<SequentialFile> file;
  EXPECT_EQ(open_input(Env::real(), dir / "none", file).message(), "No such file or directory");
}

}  // namespace
}  // namespace kelvorin
