/*
 * Runs the two ends of the pipe against each other: delivery in order through a full queue, an
 * append longer than a block, a writer that fails and a reader that leaves early. The first two
 * tests write on a second thread, because append waits when the queue is full; the others queue a
 * single block before the reader acts, so one thread is enough.
 */
#include "records/files/block_pipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace kelvorin {
namespace {

// Reads until the end of the file or an error; returns the bytes and the
// status of the last read.
std::string read_to_end(SequentialFile& reader, IoStatus& status) {
  std::string bytes;
  char buffer[7];  // smaller than any block: a block is taken in pieces
  for (;;) {
    std::size_t count = 0;
    status = reader.read(buffer, sizeof buffer, count);
    // A good status with no bytes is the end of the file.
    if (!status.ok() || count == 0) return bytes;
    bytes.append(buffer, count);
  }
}

TEST(BlockPipeTest, AWriterAheadOfItsReaderWaitsAndEveryByteArrivesInOrder) {
  BlockPipe pipe(2);
  std::unique_ptr<SequentialFile> reader = pipe.reader();
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "record " + std::to_string(i) + "\n";
  std::thread writing([&pipe, &expected] {
    std::unique_ptr<WritableFile> writer = pipe.writer();
    // The text is 10890 bytes, so this makes 109 appends, the last of 90 bytes, through a queue of
    // two blocks.
    for (std::size_t at = 0; at < expected.size(); at += 100) {
      EXPECT_TRUE(writer->append(std::string_view(expected).substr(at, 100)).ok());
    }
    EXPECT_TRUE(writer->close().ok());
  });
  IoStatus status;
  EXPECT_EQ(read_to_end(*reader, status), expected);
  EXPECT_TRUE(status.ok());
  writing.join();
}

TEST(BlockPipeTest, OneAppendLargerThanABlockArrivesWholeAndInOrder) {
  BlockPipe pipe(2);
  std::unique_ptr<SequentialFile> reader = pipe.reader();
  std::string line;
  // Just over 1 MiB, so the append is cut into nine blocks of at most 128 KiB while the queue
  // holds two.
  for (int i = 0; line.size() < (std::size_t{1} << 20) + 3; ++i) line += std::to_string(i) + ",";
  std::thread writing([&pipe, &line] {
    std::unique_ptr<WritableFile> writer = pipe.writer();
    EXPECT_TRUE(writer->append(line).ok());
    EXPECT_TRUE(writer->append("\n").ok());
    EXPECT_TRUE(writer->close().ok());
  });
  IoStatus status;
  EXPECT_EQ(read_to_end(*reader, status), line + "\n");
  EXPECT_TRUE(status.ok());
  writing.join();
}

TEST(BlockPipeTest, AWriterThatFailedLeavesItsReaderAReadError) {
  for (const bool abandoned : {true, false}) {
    SCOPED_TRACE(abandoned ? "writer gone without close" : "abort after close");
    BlockPipe pipe;
    std::unique_ptr<SequentialFile> reader = pipe.reader();
    {
      std::unique_ptr<WritableFile> writer = pipe.writer();
      EXPECT_TRUE(writer->append("half a record").ok());
      if (!abandoned) {
        EXPECT_TRUE(writer->close().ok());
        // The abort comes after a proper close and must still win over the end of file.
        pipe.abort();
      }
    }
    IoStatus status;
    // The 13 bytes already queued are withheld too: the first read fails.
    EXPECT_EQ(read_to_end(*reader, status), "");
    EXPECT_EQ(status.code(), EPIPE);
  }
}

TEST(BlockPipeTest, AReaderThatHasGoneLetsTheWriterFinish) {
  BlockPipe pipe(1);
  std::unique_ptr<WritableFile> writer = pipe.writer();
  std::unique_ptr<SequentialFile> reader = pipe.reader();
  EXPECT_TRUE(writer->append("taken").ok());
  EXPECT_TRUE(reader->close().ok());
  // The pipe is full, yet nothing waits: the bytes are dropped.
  EXPECT_TRUE(writer->append("dropped").ok());
  EXPECT_TRUE(writer->append("dropped too").ok());
  EXPECT_TRUE(writer->close().ok());
}

}  // namespace
}  // namespace kelvorin
