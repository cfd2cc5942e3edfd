// A check of a file the job writes and then reads back (the intermediate
// file): the file's bytes stay as they are, and the job keeps in memory a
// CRC-32C of each block of them as they are written. The reader hands on a
// block only once all of it is read and matches, so nothing read back is
// used that was not written: a changed byte, a file cut short or one that
// grew fails the read before any of its records count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/files/env.h"

namespace kelvorin {

class ReadBackCheck {
 public:
  // 4 bytes kept for every MiB written.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  ReadBackCheck() = default;
  ReadBackCheck(const ReadBackCheck&) = delete;
  ReadBackCheck& operator=(const ReadBackCheck&) = delete;

  // The file to write, every byte it takes counted in. Writing is over when
  // its reader starts; both files refer to this check and must not outlive it.
  std::unique_ptr<WritableFile> watch(std::unique_ptr<WritableFile> file);
  // Its reader: gives back exactly the bytes written, or fails a read with
  // EIO ("the bytes read back differ from those written"), error() saying
  // where. A read error of the file itself is handed on as it is.
  std::unique_ptr<SequentialFile> check(std::unique_ptr<SequentialFile> file);

  // Empty until the check failed, then in the work files' words: "damaged
  // block at byte 1048576 (checksum)", "the file ends at byte 10, 12 were
  // written", "the file holds more than the 12 bytes written".
  const std::string& error() const { return error_; }

 private:
  class Watched;
  class Checked;

  void written(const char* data, std::size_t size);
  // The checksum block `index` must have.
  std::uint32_t expected(std::uint64_t index) const;

  std::vector<std::uint32_t> crcs_;  // of every whole block written
  std::uint32_t crc_ = 0;            // of the block being written
  std::size_t used_ = 0;             // bytes in it
  std::uint64_t written_ = 0;
  std::string error_;
};

}  // namespace kelvorin
