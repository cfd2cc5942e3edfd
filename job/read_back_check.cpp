/*
 * Puts a checksum test between writing a file and reading it back, through two wrappers that share
 * one ReadBackCheck. The writing side counts the bytes and keeps one CRC per block; the reading
 * side loads a block whole, compares it with the CRC of the same index and then hands it out in
 * pieces. All appends must come before the first read, because the reader takes the byte count and
 * the last block's CRC as final.
 */
#include "job/read_back_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "sort/crc32c.h"

namespace kelvorin {
namespace {

constexpr char kDiffers[] = "the bytes read back differ from those written";

}  // namespace

class ReadBackCheck::Watched final : public WritableFile {
 public:
  Watched(std::unique_ptr<WritableFile> file, ReadBackCheck& check)
      : file_(std::move(file)), check_(check) {}

  IoStatus append(std::string_view bytes) override {
    IoStatus status = file_->append(bytes);
    // Counted only after the file took the bytes: a failed append leaves the count and checksums
    // as they were.
    if (status.ok()) check_.written(bytes.data(), bytes.size());
    return status;
  }
  IoStatus close() override { return file_->close(); }
  IoStatus sync() override { return file_->sync(); }
  void start_writeback() override { file_->start_writeback(); }
  IoStatus info(FileInfo& info) override { return file_->info(info); }
  IoStatus read_back(std::unique_ptr<SequentialFile>& reader) override {
    return file_->read_back(reader);
  }

 private:
  std::unique_ptr<WritableFile> file_;
  ReadBackCheck& check_;
};

class ReadBackCheck::Checked final : public SequentialFile {
 public:
  Checked(std::unique_ptr<SequentialFile> file, ReadBackCheck& check)
      : file_(std::move(file)), check_(check) {}

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    // A failed check is final: error_ is never cleared, so a caller that tries again gets EIO and
    // not the next block.
    if (!check_.error_.empty()) return IoStatus::error(EIO, kDiffers);
    if (at_ == end_) {
      if (const IoStatus status = next_block(); !status.ok()) return status;
      // next_block() succeeded without loading anything, which it does only at the end; `count` is
      // still 0.
      if (at_ == end_) return {};  // the end of the file
    }
    count = std::min(capacity, end_ - at_);
    std::memcpy(buffer, block_.get() + at_, count);
    at_ += count;
    return {};
  }
  IoStatus close() override { return file_->close(); }
  IoStatus info(FileInfo& info) override { return file_->info(info); }

 private:
  // Reads and checks the next block; at the end of what was written, the
  // file must end too (at_ == end_ then stays: the end of the file).
  IoStatus next_block() {
    const std::uint64_t written = check_.written_;
    // Everything written has been checked, so one more byte is asked for: getting none proves that
    // the file did not grow.
    if (read_ == written) {
      char extra;
      std::size_t count = 0;
      if (const IoStatus status = file_->read(&extra, 1, count); !status.ok()) return status;
      if (count == 0) return {};
      return fail("the file holds more than the " + std::to_string(written) + " bytes written");
    }
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, written - read_));
    // A small file needs no whole block.
    if (block_ == nullptr) {
      // The first block is the largest, so a buffer of its size fits every later one.
      block_ = std::make_unique_for_overwrite<char[]>(
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, written)));
    }
    for (std::size_t got = 0; got < size;) {
      std::size_t count = 0;
      if (const IoStatus status = file_->read(block_.get() + got, size - got, count);
          !status.ok()) {
        return status;
      }
      if (count == 0) {
        return fail("the file ends at byte " + std::to_string(read_ + got) + ", " +
                    std::to_string(written) + " were written");
      }
      got += count;
    }
    // Only the last block can be short, so read_ is a multiple of kBlockSize here and the division
    // gives the block's index: 2097152 gives 2.
    if (crc32c(block_.get(), size) != check_.expected(read_ / kBlockSize)) {
      return fail("damaged block at byte " + std::to_string(read_) + " (checksum)");
    }
    // Reached only after a match; until then at_ == end_ holds and no byte of the block can be
    // handed out.
    read_ += size;
    at_ = 0;
    end_ = size;
    return {};
  }

  IoStatus fail(std::string error) {
    check_.error_ = std::move(error);
    return IoStatus::error(EIO, kDiffers);
  }

  std::unique_ptr<SequentialFile> file_;
  ReadBackCheck& check_;
  std::unique_ptr<char[]> block_;
  std::size_t at_ = 0;  // the block's bytes handed on
  std::size_t end_ = 0;
  std::uint64_t read_ = 0;  // the bytes checked
};

// The counters are not reset here, so a check serves one file: a second one would be counted on
// top of the first.
std::unique_ptr<WritableFile> ReadBackCheck::watch(std::unique_ptr<WritableFile> file) {
  return std::make_unique<Watched>(std::move(file), *this);
}

std::unique_ptr<SequentialFile> ReadBackCheck::check(std::unique_ptr<SequentialFile> file) {
  return std::make_unique<Checked>(std::move(file), *this);
}

void ReadBackCheck::written(const char* data, std::size_t size) {
  written_ += size;
  while (size > 0) {
    // An append is cut at block borders: with one byte missing from the block, an append of 3
    // gives 1 to it, stores its CRC and starts the next block with 2.
    const std::size_t part = std::min(size, kBlockSize - used_);
    crc_ = crc32c(data, part, crc_);
    used_ += part;
    data += part;
    size -= part;
    if (used_ == kBlockSize) {
      crcs_.push_back(crc_);
      crc_ = 0;
      used_ = 0;
    }
  }
}

std::uint32_t ReadBackCheck::expected(std::uint64_t index) const {
  // The last, short block never enters crcs_; its checksum is the running crc_, so writing needs
  // no closing step.
  return index < crcs_.size() ? crcs_[static_cast<std::size_t>(index)] : crc_;
}

}  // namespace kelvorin
