// A lock a job holds on a file or folder of its own for as long as it lives,
// so that another job clearing what killed jobs left behind can tell what is
// still in use: an exclusive flock() on a descriptor of the file. The system
// drops it when the descriptor is closed or the process ends, however it
// ends, so a killed job's files are unlocked at once.
#pragma once

#include <filesystem>

#include "records/files/env.h"

namespace kelvorin {

class FileLock {
 public:
  enum class Status {
    kNone,    // nothing tried, or released
    kHeld,    // this object holds the lock on the file the name leads to
    kBusy,    // another holder has it
    kGone,    // the name no longer leads to the file that was opened
    kFailed,  // it cannot be opened or locked; error() says why
  };

  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path` without changing it (read-only, or write-only when the file
  // may not be read; never through a link, never waiting for a FIFO's
  // writer) and tries once, without waiting, to lock it. Held only when the
  // name still leads to the locked file afterwards.
  static FileLock take(const std::filesystem::path& path);

  Status status() const { return status_; }
  bool held() const { return status_ == Status::kHeld; }
  int error() const { return error_; }
  // What fstat() told of the locked file.
  const FileInfo& info() const { return info_; }

  // Closes the descriptor, which drops the lock.
  void release();

 private:
  int fd_ = -1;
  Status status_ = Status::kNone;
  int error_ = 0;
  FileInfo info_;
};

}  // namespace kelvorin
