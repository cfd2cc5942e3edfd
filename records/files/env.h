// The file-system seam of the engine. Every file operation of the sort, the
// compaction and the job goes through an Env: the real one on POSIX, and in
// tests one that fails chosen operations. Reads and writes are in large
// blocks; the text-mode translation stays above this layer (text_file.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvorin {

// The outcome of one file operation: success, or the errno value that says
// why it failed.
class [[nodiscard]] IoStatus {
 public:
  IoStatus() = default;
  static IoStatus error(int code) { return IoStatus(code); }
  // A failure the system has no text for (damaged compressed data): `text`,
  // a string of static storage, is said in place of the errno's text.
  static IoStatus error(int code, const char* text) { return IoStatus(code, text); }
  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  // The system's text for the error ("No space left on device"), or the one
  // given; empty on success.
  std::string message() const;

 private:
  explicit IoStatus(int code, const char* text = nullptr) : code_(code), text_(text) {}
  int code_ = 0;
  const char* text_ = nullptr;
};

// What stat() tells of an existing file (links followed; link_info() tells
// of the link itself).
struct FileInfo {
  bool regular = false;
  bool directory = false;
  bool symlink = false;  // only from link_info()
  bool fifo = false;
  bool device_node = false;  // a character or block device
  bool socket = false;
  uid_t owner = 0;
  mode_t permissions = 0;  // the permission bits (07777)
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;  // bytes
};

// Two pieces of the POSIX Env for code that keeps a descriptor of its own
// (records/files/file_lock.h): open() retried while a signal interrupts it, and
// what fstat() tells of a descriptor.
int open_retrying(const char* path, int flags, mode_t mode = 0);
IoStatus fd_info(int fd, FileInfo& info);

// A file read from its start to its end.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to `capacity` bytes into buffer; `count` 0 means the end of the file.
  virtual IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) = 0;
  // Moves `bytes` on without handing them over, as reading them would (by
  // default it reads them); `skipped` says how many were there, fewer when
  // the file ends first.
  virtual IoStatus skip(std::uint64_t bytes, std::uint64_t& skipped);
  // Releases the file; the destructor closes it too, ignoring errors.
  virtual IoStatus close() = 0;
  // What fstat() tells of the open file; EINVAL for what is no file (a pipe
  // between threads).
  virtual IoStatus info(FileInfo& info);
  // Goes back to the file's first byte, so that the same open file is read
  // again; ESPIPE (by default) for what cannot be read twice: a pipe, a
  // terminal, compressed contents.
  virtual IoStatus rewind();
};

// A file written from its start.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes every byte or fails: a short write is continued, one that writes
  // nothing is an error.
  virtual IoStatus append(std::string_view bytes) = 0;
  // Releases the file; a failed close (a delayed write error) is reported.
  // The destructor closes it too, ignoring errors.
  virtual IoStatus close() = 0;
  // Puts what was written on the storage device (fdatasync); nothing to do
  // for what is no file.
  virtual IoStatus sync();
  // Starts putting what was written so far on the storage device and returns
  // at once (sync_file_range), so that a sync() at the end has less to wait
  // for. Only a head start: it fails nothing, and sync() still decides.
  virtual void start_writeback() {}
  // What fstat() tells of the open file; EINVAL for what is no file.
  virtual IoStatus info(FileInfo& info);
  // A reader of the same open file from its first byte, independent of the
  // writer, so that a file the job made is read back without opening it by
  // name again. Only for files created with CreateMode::kPrivate; EINVAL else.
  virtual IoStatus read_back(std::unique_ptr<SequentialFile>& reader);
};

enum class CreateMode {
  kTruncate,   // create, or empty a file that exists
  kExclusive,  // create a new file; an existing name, a link too, fails with EEXIST
  // A file of the job's own: created new (never through a link), readable and
  // writable by its owner only (0600), and readable back (read_back()).
  kPrivate,
};

// The sort reads its input on one thread while it writes a work file on
// another, so every operation of an Env may be called from two threads at once.
class Env {
 public:
  virtual ~Env() = default;

  // The process's real file system. Lives as long as the process.
  static Env& real();

  // "-" names the standard input: the process's descriptor 0 is read, not
  // closed by close().
  virtual IoStatus open_read(const std::filesystem::path& path,
                             std::unique_ptr<SequentialFile>& file) = 0;
  // Creates the file with the permissions 0666 less the umask; with
  // `permissions` given they are set exactly. "-" names the standard output:
  // descriptor 1 is written where it stands (not emptied) and not closed.
  virtual IoStatus create(const std::filesystem::path& path, CreateMode mode,
                          std::unique_ptr<WritableFile>& file, mode_t permissions = 0) = 0;
  // Opens a file the job made, never through a symbolic link (ELOOP).
  virtual IoStatus open_private(const std::filesystem::path& path,
                                std::unique_ptr<SequentialFile>& file) = 0;
  // Removes a file (not a directory).
  virtual IoStatus remove(const std::filesystem::path& path) = 0;
  // Creates a directory that only its owner may enter (0700); an existing
  // name, a link too, fails with EEXIST.
  virtual IoStatus make_dir(const std::filesystem::path& path) = 0;
  // Removes an empty directory.
  virtual IoStatus remove_dir(const std::filesystem::path& path) = 0;
  // Puts the directory's entries on the storage device, so that a file
  // renamed into it stays under its new name after a power cut.
  virtual IoStatus sync_dir(const std::filesystem::path& path) = 0;
  // Renames a file over another in the same file system, atomically.
  virtual IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Follows links. ENOENT when nothing has that name.
  virtual IoStatus stat(const std::filesystem::path& path, FileInfo& info) = 0;
  // The same of a link itself (lstat).
  virtual IoStatus link_info(const std::filesystem::path& path, FileInfo& info) = 0;
  // The names in a directory, without "." and "..", in no defined order.
  virtual IoStatus list(const std::filesystem::path& dir, std::vector<std::string>& names) = 0;
  // Where a symbolic link points, as stored in the link; EINVAL for a file
  // that is not a link.
  virtual IoStatus read_link(const std::filesystem::path& path, std::filesystem::path& target) = 0;

  // Starts a thread that runs `body`; throws std::system_error when no
  // thread can be had, as std::thread does. A job starts its threads here,
  // and goes on without any it cannot have.
  virtual std::thread start_thread(std::function<void()> body);

  // True when both names lead to one existing file; false when either does
  // not exist or cannot be looked at.
  bool same_file(const std::filesystem::path& first, const std::filesystem::path& second);
  // The device and inode of the process's standard output when it is open.
  bool standard_output_info(FileInfo& info);
};

// The name that stands for the standard input or output.
inline constexpr std::string_view kStandardStream = "-";

}  // namespace kelvorin
