/*
 * Takes the lock in three steps: open the path, flock() the descriptor, then compare the
 * descriptor's device and inode with those the name has now. Only a match leaves the descriptor
 * open in the returned object; otherwise it is closed and the status tells the outcome.
 */
#include "records/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kelvorin {

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      status_(std::exchange(other.status_, Status::kNone)),
      error_(other.error_),
      info_(other.info_) {}

// The old lock is dropped before the other's is taken over; the self test keeps an object moved
// onto itself from releasing its own lock.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    status_ = std::exchange(other.status_, Status::kNone);
    error_ = other.error_;
    info_ = other.info_;
  }
  return *this;
}

FileLock FileLock::take(const std::filesystem::path& path) {
  FileLock lock;
  // O_CLOEXEC matters for the lock itself: flock() belongs to the open file, so a program started
  // with the descriptor would keep it locked after release().
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  lock.fd_ = open_retrying(path.c_str(), O_RDONLY | kFlags);
  // A file of mode 0200 is still this user's to lock.
  if (lock.fd_ < 0 && errno == EACCES) lock.fd_ = open_retrying(path.c_str(), O_WRONLY | kFlags);
  if (lock.fd_ < 0) {
    lock.status_ = errno == ENOENT ? Status::kGone : Status::kFailed;
    lock.error_ = errno;
    return lock;
  }
  int result;
  do {
    result = ::flock(lock.fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  FileInfo held;
  struct stat named {};
  if (result != 0) {
    lock.status_ = errno == EWOULDBLOCK ? Status::kBusy : Status::kFailed;
    lock.error_ = errno;
  } else if (const IoStatus status = fd_info(lock.fd_, held); !status.ok()) {
    lock.status_ = Status::kFailed;
    lock.error_ = status.code();
  } else if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.device ||
             named.st_ino != held.inode) {
    // Removed (and perhaps made again) between the opening and the lock.
    lock.status_ = Status::kGone;
  } else {
    lock.status_ = Status::kHeld;
    lock.info_ = held;
    return lock;
  }
  ::close(lock.fd_);
  // Keeps the destructor from closing a number that may by then belong to another file.
  lock.fd_ = -1;
  return lock;
}

void FileLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  status_ = Status::kNone;
}

}  // namespace kelvorin
