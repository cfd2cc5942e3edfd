// Exclusive hold of a work directory for one job, so that two jobs never
// share its work files and intermediate file. An advisory lock on the
// directory itself, released when the holder goes out of scope.
#pragma once

#include <filesystem>
#include <string>

namespace kelvorin {

class WorkDirLock {
 public:
  enum class Status {
    kHeld,      // this object holds the directory
    kBusy,      // another holder has it
    kUnusable,  // it cannot be opened or locked; error() says why
  };

  // Tries once, without waiting.
  explicit WorkDirLock(const std::filesystem::path& dir);
  ~WorkDirLock();
  WorkDirLock(const WorkDirLock&) = delete;
  WorkDirLock& operator=(const WorkDirLock&) = delete;

  Status status() const { return status_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  Status status_ = Status::kUnusable;
  std::string error_;
};

}  // namespace kelvorin
