/*
 * Opens the directory and tries for an exclusive flock on it, keeping the descriptor open for as
 * long as the object lives.
 */
#include "job/work_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvorin {

WorkDirLock::WorkDirLock(const std::filesystem::path& dir) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // status_ starts as kUnusable, so the failure paths need to set only error_.
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    status_ = Status::kHeld;
  } else if (errno == EWOULDBLOCK) {
    status_ = Status::kBusy;
  } else {
    error_ = std::strerror(errno);
  }
}

// Closing the descriptor releases the lock.
WorkDirLock::~WorkDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelvorin
