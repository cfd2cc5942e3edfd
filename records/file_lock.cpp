/*
 * Takes an exclusive flock on an existing file without waiting and reports whether it is held,
 * busy, gone or failed. take opens the path, locks the descriptor, then checks that the path still
 * names the same file; only then does it return a held lock with info_ filled in, and otherwise
 * the descriptor is closed. Moving a lock hands over its descriptor, so that one object closes it.
 */
#include "records/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kelvorin {
namespace {

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      status_(std::exchange(other.status_, Status::kNone)),
      error_(other.error_),
      info_(other.info_) {}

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
  // O_NOFOLLOW makes the open fail on a symbolic link, O_NONBLOCK keeps it from waiting on a FIFO,
  // and O_CLOEXEC keeps the descriptor, and the lock with it, out of programs started by exec.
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
  struct stat held {};
  struct stat named {};
  if (result != 0) {
    lock.status_ = errno == EWOULDBLOCK ? Status::kBusy : Status::kFailed;
    lock.error_ = errno;
  } else if (::fstat(lock.fd_, &held) != 0) {
    lock.status_ = Status::kFailed;
    lock.error_ = errno;
  } else if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
             named.st_ino != held.st_ino) {
    // Removed (and perhaps made again) between the opening and the lock.
    lock.status_ = Status::kGone;
  } else {
    lock.status_ = Status::kHeld;
    lock.info_.regular = S_ISREG(held.st_mode);
    lock.info_.directory = S_ISDIR(held.st_mode);
    lock.info_.owner = held.st_uid;
    lock.info_.permissions = held.st_mode & 07777;
    lock.info_.device = held.st_dev;
    lock.info_.inode = held.st_ino;
    lock.info_.size = static_cast<std::uint64_t>(held.st_size);
    return lock;
  }
  ::close(lock.fd_);
  lock.fd_ = -1;
  return lock;
}

void FileLock::release() {
  // Closing the descriptor is what gives up the flock; there is no separate unlock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  status_ = Status::kNone;
}

}  // namespace kelvorin
