/*
 * Runs the check from end to end on files in memory. write_and_read() writes through the watching
 * file, passes the stored bytes through a function that may alter them, and reads the result back
 * through the checking reader. One test leaves the bytes alone and expects them all back; the
 * other damages them and expects the right message, EIO and only the blocks before the damage.
 */
#include "job/read_back_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kelvorin {
namespace {

constexpr std::size_t kBlock = ReadBackCheck::kBlockSize;

// A file in memory: what is appended goes to `bytes`.
class StringFile final : public WritableFile {
 public:
  // Holds a reference, so the bytes outlive the file, which the check's wrapper owns and destroys.
  explicit StringFile(std::string& bytes) : bytes_(bytes) {}
  IoStatus append(std::string_view bytes) override {
    bytes_.append(bytes);
    return {};
  }
  IoStatus close() override { return {}; }

 private:
  std::string& bytes_;
};

// Hands out the bytes in pieces of 1 to 100,000 bytes in turn.
class PieceReader final : public SequentialFile {
 public:
  explicit PieceReader(std::string bytes) : bytes_(std::move(bytes)) {}
  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    // The sizes run 1, 7920, 15839 and so on, wrapping below 100,001, so a block takes many short
    // reads to fill. With no bytes left the minimum is 0, which the reader takes as the end of the
    // file.
    count = std::min({capacity, bytes_.size() - at_, std::size_t{1} + (piece_++ * 7919) % 100000});
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return {};
  }
  IoStatus close() override { return {}; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t piece_ = 0;
};

struct ReadBack {
  std::string bytes;  // what the reader handed on
  std::string error;  // the check's
  int code = 0;       // of the read that failed
};

// Writes `bytes` through the check in appends of odd sizes, lets `change`
// alter the file, and reads it back with a buffer of 128 KiB.
ReadBack write_and_read(const std::string& bytes,
                        const std::function<std::string(std::string)>& change) {
  // Declared before both files, which refer to it, so that it is destroyed after them.
  ReadBackCheck check;
  std::string file;
  {
    std::unique_ptr<WritableFile> out = check.watch(std::make_unique<StringFile>(file));
    // The sizes go 1, 4, 13, 40 and on; substr() shortens the last one. The thirteenth append
    // starts at byte 398574 and may take 797161, so in files longer than a block it crosses the
    // first block border.
    for (std::size_t at = 0, n = 1; at < bytes.size(); at += n, n = n * 3 + 1) {
      EXPECT_TRUE(out->append(std::string_view(bytes).substr(at, n)).ok());
    }
    EXPECT_TRUE(out->close().ok());
  }
  EXPECT_EQ(file, bytes);  // the bytes stay as they are
  std::unique_ptr<SequentialFile> in = check.check(std::make_unique<PieceReader>(change(file)));
  ReadBack result;
  // An eighth of a block, so a whole block is handed on over eight reads.
  std::string buffer(std::size_t{1} << 17, '\0');
  for (;;) {
    std::size_t count = 0;
    const IoStatus status = in->read(buffer.data(), buffer.size(), count);
    if (!status.ok()) {
      result.code = status.code();
      EXPECT_EQ(status.message(), "the bytes read back differ from those written");
      break;
    }
    if (count == 0) break;
    result.bytes.append(buffer, 0, count);
  }
  result.error = check.error();
  return result;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The digits repeat every 70 bytes, and a block's length is no multiple of 70, so neighbouring
  // blocks differ: the first starts with '0', the second with '2'.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('0' + (i * 31 + i / 7) % 10);
  return bytes;
}

std::string same(std::string bytes) {
  return bytes;
}

TEST(ReadBackCheck, GivesBackExactlyWhatWasWritten) {
  // The sizes lie around the block borders: no block at all, a single short one, exactly one with
  // nothing left over, and whole blocks followed by a short one.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 12345}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size);
    const ReadBack got = write_and_read(bytes, same);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(got.bytes == bytes);
  }
}

// Nothing of a block that fails is handed on: the reader stops at its start.
TEST(ReadBackCheck, ADifferenceFailsBeforeItsBlockIsHandedOn) {
  const std::string bytes = pattern(2 * kBlock + 100);
  // The offset and value are captured by copy, since the returned function runs after set() has
  // ended.
  const auto set = [](std::size_t at, char value) {
    return [at, value](std::string b) {
      b[at] = value;
      return b;
    };
  };
  // `handed_on` is the length of the undamaged start that must still arrive, in whole blocks
  // except in the last case. There all 2097252 bytes come through first, because the extra byte is
  // looked for only after the last block: a caller has to read to the end to learn of it.
  const struct {
    const char* what;
    std::function<std::string(std::string)> change;
    std::size_t handed_on;
    std::string error;
  } cases[] = {
      {"a digit in the first block", set(5, bytes[5] == '9' ? '8' : '9'), 0,
       "damaged block at byte 0 (checksum)"},
      {"the last byte of the second block", set(2 * kBlock - 1, 'x'), kBlock,
       "damaged block at byte 1048576 (checksum)"},
      {"a byte in the last, short block", set(2 * kBlock + 99, 'x'), 2 * kBlock,
       "damaged block at byte 2097152 (checksum)"},
      {"two blocks swapped",
       [](std::string b) {
         // Length and contents stay the same and only the order changes, which shows because each
         // checksum belongs to a position.
         return b.substr(kBlock, kBlock) + b.substr(0, kBlock) + b.substr(2 * kBlock);
       },
       0, "damaged block at byte 0 (checksum)"},
      {"cut short", [](std::string b) { return b.substr(0, kBlock + 7); }, kBlock,
       "the file ends at byte 1048583, 2097252 were written"},
      {"a byte more", [](std::string b) { return b + "x"; }, 2 * kBlock + 100,
       "the file holds more than the 2097252 bytes written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadBack got = write_and_read(bytes, c.change);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.code, EIO);
    // Compared as a bool, so a failure prints the length and not megabytes of digits.
    EXPECT_TRUE(got.bytes == bytes.substr(0, c.handed_on)) << got.bytes.size();
  }
}

}  // namespace
}  // namespace kelvorin
