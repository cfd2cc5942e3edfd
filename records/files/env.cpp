/*
 * Implements the file layer on POSIX calls: one shared Env opens, creates, lists and removes
 * paths, and hands out file objects that each hold a descriptor. Failures travel as an IoStatus
 * built from errno, so the status is taken before another call can change it. Closing sets the
 * held descriptor to -1, after which reads and appends give EBADF. Standard input and output are
 * borrowed and stay open for the process. The base classes' defaults at the end serve files that
 * lack an ability, such as rewinding.
 */
#include "records/files/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace kelvorin {
namespace {

// Call it straight after the failing call, while errno still belongs to it. An errno of 0 becomes
// EIO, so that a failure cannot pass for success, whose code is 0.
IoStatus last_error() {
  return IoStatus::error(errno != 0 ? errno : EIO);
}

}  // namespace

// Starts over when a signal interrupts the open. On failure it returns a negative value and leaves
// errno for the caller to turn into a status.
int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

namespace {

// A descriptor this object owns, or one of the standard streams it borrows.
class Descriptor {
 public:
  Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  // An error from this close is lost; a caller that needs to know calls close() first.
  ~Descriptor() {
    if (fd_ >= 0 && owned_) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  IoStatus close() {
    const int fd = fd_;
    // Cleared before closing, so that neither the destructor nor a second close() can close a
    // number the process has since reused. A second close() reports success.
    fd_ = -1;
    if (fd < 0 || !owned_) return {};
    // Linux releases the descriptor even when close fails; never retry it.
    return ::close(fd) == 0 || errno == EINTR ? IoStatus() : last_error();
  }

 private:
  int fd_;
  bool owned_;
};

FileInfo to_info(const struct stat& st) {
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.symlink = S_ISLNK(st.st_mode);
  info.fifo = S_ISFIFO(st.st_mode);
  info.device_node = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  info.socket = S_ISSOCK(st.st_mode);
  info.owner = st.st_uid;
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  info.permissions = st.st_mode & 07777;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

}  // namespace

IoStatus fd_info(int fd, FileInfo& info) {
  struct stat st {};
  // A closed file object passes -1 here and gets EBADF. On any failure `info` keeps what it held.
  if (fd < 0) return IoStatus::error(EBADF);
  if (::fstat(fd, &st) != 0) return last_error();
  info = to_info(st);
  return {};
}

namespace {

class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(int fd, bool owned) : fd_(fd, owned) {}
  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    ssize_t got;
    do {
      got = ::read(fd_.get(), buffer, capacity);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return last_error();
    // May be less than the capacity without being the end; a count of 0 with a good status is the
    // end of the file.
    count = static_cast<std::size_t>(got);
    return {};
  }
  IoStatus skip(std::uint64_t bytes, std::uint64_t& skipped) override {
    skipped = 0;
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    // What cannot seek (a pipe, a terminal) has its bytes read and dropped;
    // a file is not moved past its end.
    struct stat info {};
    // Moving by 0 asks for the current place without changing it, and fails on a pipe.
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0 || ::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return SequentialFile::skip(bytes, skipped);
    }
    // The floor of 0 covers a file that has shrunk below the current place. At 80 of 100 bytes, a
    // skip of 50 finds 20 left and reports 20 skipped.
    const auto left = static_cast<std::uint64_t>(std::max<off_t>(info.st_size - at, 0));
    skipped = std::min(bytes, left);
    if (::lseek(fd_.get(), at + static_cast<off_t>(skipped), SEEK_SET) < 0) {
      skipped = 0;
      return last_error();
    }
    return {};
  }
  IoStatus close() override { return fd_.close(); }
  IoStatus info(FileInfo& info) override { return fd_info(fd_.get(), info); }
  // Only a regular file: a device that seeks (a tape, a terminal) may not
  // give the same bytes again.
  IoStatus rewind() override {
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return last_error();
    if (!S_ISREG(info.st_mode)) return IoStatus::error(ESPIPE);
    if (::lseek(fd_.get(), 0, SEEK_SET) < 0) return last_error();
    return {};
  }

 private:
  Descriptor fd_;
};

// A second look at a file this process is writing: its own descriptor and
// offset, so the writer and the reader never move each other's place.
class ReadBackFile final : public SequentialFile {
 public:
  explicit ReadBackFile(int fd) : fd_(fd, true) {}
  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    ssize_t got;
    do {
      // The duplicated descriptor shares its kernel offset with the writer's; pread takes the
      // place from offset_ and leaves the shared one alone.
      got = ::pread(fd_.get(), buffer, capacity, offset_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return last_error();
    count = static_cast<std::size_t>(got);
    // At the end this adds 0, so a later read can pick up bytes appended in the meantime.
    offset_ += got;
    return {};
  }
  IoStatus close() override { return fd_.close(); }
  IoStatus info(FileInfo& info) override { return fd_info(fd_.get(), info); }

 private:
  Descriptor fd_;
  off_t offset_ = 0;
};

class PosixWritableFile final : public WritableFile {
 public:
  // `readable` must be true just for a descriptor opened for reading too, since read_back() relies
  // on it.
  PosixWritableFile(int fd, bool owned, bool readable = false)
      : fd_(fd, owned), readable_(readable) {}
  IoStatus append(std::string_view bytes) override {
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    while (!bytes.empty()) {
      // The kernel may take a part: if 4 of 10 bytes go out, the next round writes the other 6.
      // After an error, the earlier part stays written.
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      // Without progress the loop would spin for good.
      if (written == 0) return IoStatus::error(EIO);
      bytes.remove_prefix(static_cast<std::size_t>(written));
      appended_ += written;
    }
    return {};
  }
  IoStatus close() override { return fd_.close(); }
  void start_writeback() override {
    // Starts writing out what came since the last call and promises nothing about durability; that
    // is for sync(). After 100 bytes and then 40 more, the second call covers 40 bytes from offset
    // 100.
    if (fd_.get() < 0 || appended_ == written_back_) return;
    // A pipe or a terminal refuses it (ESPIPE); errors are sync()'s to report.
    (void)::sync_file_range(fd_.get(), written_back_, appended_ - written_back_,
                            SYNC_FILE_RANGE_WRITE);
    written_back_ = appended_;
  }
  IoStatus sync() override {
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    int result;
    do {
      result = ::fdatasync(fd_.get());
    } while (result != 0 && errno == EINTR);
    // A terminal or a pipe has nothing to put on a device.
    return result == 0 || errno == EINVAL || errno == EROFS ? IoStatus() : last_error();
  }
  IoStatus info(FileInfo& info) override { return fd_info(fd_.get(), info); }
  IoStatus read_back(std::unique_ptr<SequentialFile>& reader) override {
    reader.reset();
    // Refused up front, because a write-only descriptor would fail at the reader's first read
    // instead.
    if (!readable_) return IoStatus::error(EINVAL);
    if (fd_.get() < 0) return IoStatus::error(EBADF);
    // A duplicate of its own lets the reader go on after the writer is closed.
    const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return last_error();
    reader = std::make_unique<ReadBackFile>(fd);
    return {};
  }

 private:
  Descriptor fd_;
  const bool readable_;
  // Bytes appended, and those handed to start_writeback().
  off_t appended_ = 0;
  off_t written_back_ = 0;
};

class PosixEnv final : public Env {
 public:
  IoStatus open_read(const std::filesystem::path& path,
                     std::unique_ptr<SequentialFile>& file) override {
    file.reset();
    if (path == kStandardStream) {
      file = std::make_unique<PosixSequentialFile>(STDIN_FILENO, false);
      return {};
    }
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    // A directory opens fine on Linux; refuse it here rather than at the first read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      // The status is built before the close below, which may change errno.
      const IoStatus status = S_ISDIR(info.st_mode) ? IoStatus::error(EISDIR) : last_error();
      ::close(fd);
      return status;
    }
    file = std::make_unique<PosixSequentialFile>(fd, true);
    return {};
  }

  IoStatus create(const std::filesystem::path& path, CreateMode mode,
                  std::unique_ptr<WritableFile>& file, mode_t permissions) override {
    file.reset();
    if (path == kStandardStream) {
      file = std::make_unique<PosixWritableFile>(STDOUT_FILENO, false);
      return {};
    }
    // No O_TRUNC: an existing file is emptied below only when it holds bytes,
    // because truncating even an empty file makes ext4 flush the whole file
    // at its close (the job's output goes into an empty file it made).
    const bool fresh = mode != CreateMode::kTruncate;
    const bool private_file = mode == CreateMode::kPrivate;
    // Overrides what the caller passed; a private file is also opened read-write below, so that
    // read_back() works on it.
    if (private_file) permissions = 0600;
    const int flags = (private_file ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC |
                      (fresh ? O_EXCL | O_NOFOLLOW : 0);
    // Permissions of 0 mean no particular wish: a new file gets 0666 less the umask, and an
    // existing one keeps its own.
    const int fd = open_retrying(path.c_str(), flags, permissions != 0 ? permissions : 0666);
    if (fd < 0) return last_error();
    if (!fresh) {
      struct stat info {};
      if (::fstat(fd, &info) != 0 ||
          (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
        const IoStatus status = last_error();
        ::close(fd);
        return status;
      }
    }
    // The umask narrows the mode given to open, and an existing file ignores it. With umask 022, a
    // wish for 0664 would end as 0644 without this call.
    if (permissions != 0 && ::fchmod(fd, permissions) != 0) {
      const IoStatus status = last_error();
      ::close(fd);
      return status;
    }
    file = std::make_unique<PosixWritableFile>(fd, true, private_file);
    return {};
  }

  IoStatus open_private(const std::filesystem::path& path,
                        std::unique_ptr<SequentialFile>& file) override {
    file.reset();
    // O_NOFOLLOW makes a link as the last part of the path fail instead of leading to another
    // file.
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return last_error();
    file = std::make_unique<PosixSequentialFile>(fd, true);
    return {};
  }

  IoStatus make_dir(const std::filesystem::path& path) override {
    // Open to the owner alone; a name already taken fails with EEXIST, even if it is a directory.
    return ::mkdir(path.c_str(), 0700) == 0 ? IoStatus() : last_error();
  }

  IoStatus remove_dir(const std::filesystem::path& path) override {
    return ::rmdir(path.c_str()) == 0 ? IoStatus() : last_error();
  }

  IoStatus sync_dir(const std::filesystem::path& path) override {
    const int fd =
        open_retrying(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    int result;
    do {
      result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // Some file systems cannot sync a directory; their renames are what they are.
    const IoStatus status = result == 0 || errno == EINVAL ? IoStatus() : last_error();
    ::close(fd);
    return status;
  }

  IoStatus remove(const std::filesystem::path& path) override {
    return ::unlink(path.c_str()) == 0 ? IoStatus() : last_error();
  }

  IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // An existing file at `to` is replaced in one step, so others see the old file or the new one.
    return ::rename(from.c_str(), to.c_str()) == 0 ? IoStatus() : last_error();
  }

  IoStatus stat(const std::filesystem::path& path, FileInfo& info) override {
    struct stat st {};
    // Follows links, so `symlink` stays false here and the details are the target's; link_info()
    // describes the link itself.
    if (::stat(path.c_str(), &st) != 0) return last_error();
    info = to_info(st);
    return {};
  }

  IoStatus link_info(const std::filesystem::path& path, FileInfo& info) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    info = to_info(st);
    return {};
  }

  IoStatus list(const std::filesystem::path& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return last_error();
    IoStatus status;
    for (;;) {
      // readdir returns null both at the end and on an error, and leaves errno alone at the end.
      // Clearing it before each call tells the two apart.
      errno = 0;
      const dirent* entry = ::readdir(handle);
      if (entry == nullptr) {
        // The names read before the error stay in the list, so look at the status first.
        if (errno != 0) status = last_error();
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(handle);
    return status;
  }

  IoStatus read_link(const std::filesystem::path& path, std::filesystem::path& target) override {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
      if (length < 0) return last_error();
      // readlink cuts a long target without saying so and adds no NUL, so a full buffer may be
      // incomplete. A target of 256 bytes fills the first buffer and is read again into 512.
      if (static_cast<std::size_t>(length) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(length));
        target = buffer;
        return {};
      }
      buffer.resize(buffer.size() * 2);
    }
  }
};

}  // namespace

IoStatus SequentialFile::info(FileInfo& /*info*/) {
  return IoStatus::error(EINVAL);
}

// The default for contents that cannot be read twice; nothing moves, so the caller can read on
// from where it was.
IoStatus SequentialFile::rewind() {
  return IoStatus::error(ESPIPE);
}

IoStatus WritableFile::sync() {
  return {};
}

IoStatus WritableFile::info(FileInfo& /*info*/) {
  return IoStatus::error(EINVAL);
}

IoStatus SequentialFile::skip(std::uint64_t bytes, std::uint64_t& skipped) {
  skipped = 0;
  // Bytes are dropped in pieces of up to 16384: a skip of 40000 asks for 16384, 16384 and 7232 if
  // each read is full.
  char dropped[1 << 14];
  while (skipped < bytes) {
    std::size_t count = 0;
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes - skipped, sizeof dropped));
    if (IoStatus status = read(dropped, most, count); !status.ok()) return status;
    // Reaching the end early is no error; `skipped` tells the caller how far it came.
    if (count == 0) break;
    skipped += count;
  }
  return {};
}

IoStatus WritableFile::read_back(std::unique_ptr<SequentialFile>& reader) {
  reader.reset();
  return IoStatus::error(EINVAL);
}

std::string IoStatus::message() const {
  if (code_ == 0) return {};
  // A text of the status's own wins over the system's words for the code.
  return std::string(text_ != nullptr ? text_ : std::strerror(code_));
}

Env& Env::real() {
  // Built at the first call, once even if threads race for it, and shared by all callers.
  static PosixEnv env;
  return env;
}

std::thread Env::start_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

bool Env::same_file(const std::filesystem::path& first, const std::filesystem::path& second) {
  FileInfo a;
  FileInfo b;
  // False also when either path cannot be examined, so it does not prove that the files differ.
  // Links are followed, so a link and its target count as the same file.
  if (!stat(first, a).ok() || !stat(second, b).ok()) return false;
  // Inode numbers are unique just within one device, so both must match.
  return a.device == b.device && a.inode == b.inode;
}

bool Env::standard_output_info(FileInfo& info) {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  info = to_info(st);
  return true;
}

}  // namespace kelvorin
