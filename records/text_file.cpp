/*
 * Reads and writes files through POSIX descriptors, translating line ends on the way. The reader
 * refills one buffer at a time, cleans it in place, and cuts lines out of the span between begin_
 * and end_; a line may be pieced together from several refills. The writer gathers translated
 * bytes in its buffer and passes them to the kernel when room runs out or at close. Both keep the
 * reason for a failure, which blocks further reading or writing until the next successful open or
 * create.
 */
#include "records/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvorin {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kSmallBufferSize = std::size_t{1} << 12;
constexpr char kCarriageReturn = '\r';
constexpr char kCtrlZ = '\x1A';

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Removes every carriage return from data[0, size) in place; returns the new size.
std::size_t drop_carriage_returns(char* data, std::size_t size) {
  // Kept stretches between carriage returns slide down over the gaps. With "a\rb\r\n" (5 bytes),
  // out starts at 1, 'b' moves to 1 and the line feed to 2, so 3 is returned.
  char* cr = static_cast<char*>(std::memchr(data, kCarriageReturn, size));
  if (cr == nullptr) return size;
  char* out = cr;
  const char* in = cr + 1;
  const char* const end = data + size;
  while (in < end) {
    const char* next = static_cast<const char*>(
        std::memchr(in, kCarriageReturn, static_cast<std::size_t>(end - in)));
    const char* stop = next != nullptr ? next : end;
    const std::size_t length = static_cast<std::size_t>(stop - in);
    // Source and destination can overlap, which memcpy does not allow.
    std::memmove(out, in, length);
    out += length;
    in = stop + 1;
  }
  return static_cast<std::size_t>(out - data);
}

}  // namespace

// ---- TextReader ----

TextReader::~TextReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextReader::open(const std::filesystem::path& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = false;
  begin_ = end_ = 0;
  error_.clear();
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // A directory opens fine on Linux; refuse it here rather than at the first read.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // The reason is taken before the descriptor is closed, since close may change errno.
    error_ = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // A small file gets a buffer its size: fresh memory is not free.
  std::size_t size = kBufferSize;
  if (S_ISREG(info.st_mode) && info.st_size >= 0) {
    // A 100-byte file gets 4096 bytes, a 10,000-byte file 10,001, and one of 1 MiB or more gets 1
    // MiB. Pipes and devices have no useful size and keep the full buffer.
    size = std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, kSmallBufferSize,
                                   kBufferSize);
  }
  buffer_.resize(size);
  return true;
}

// Overwrites the buffer from its start, so read_line calls it only once everything before end_ has
// been consumed.
bool TextReader::fill() {
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data(), buffer_.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  std::size_t size = static_cast<std::size_t>(count);
  if (size == 0) ended_ = true;
  // Nothing behind the first Ctrl-Z is ever read, however the buffers fall.
  if (const void* eof = std::memchr(buffer_.data(), kCtrlZ, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer_.data());
    ended_ = true;
  }
  begin_ = 0;
  // This can leave an empty span when the block held only carriage returns. That is not the end:
  // ended_ stays false and read_line fills again.
  end_ = drop_carriage_returns(buffer_.data(), size);
  return true;
}

ReadStatus TextReader::read_line(std::string& line) {
  line.clear();
  if (fd_ < 0) {
    // A failed open has already left its own reason, which must not be replaced by the general
    // one.
    if (error_.empty()) error_ = std::strerror(EBADF);
    return ReadStatus::kError;
  }
  if (!error_.empty()) return ReadStatus::kError;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    if (const void* lf = std::memchr(start, '\n', available)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      line.append(start, length);
      begin_ += length;
      return ReadStatus::kLine;
    }
    line.append(start, available);
    begin_ = end_;
    // Last bytes without a line feed still count as a line; the next call finds nothing left and
    // gives kEnd.
    if (ended_) return line.empty() ? ReadStatus::kEnd : ReadStatus::kLine;
    if (!fill()) return ReadStatus::kError;
  }
}

bool TextReader::close() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Forgotten even if close failed: Linux has released the number by then, and closing it again
  // could hit another file.
  fd_ = -1;
  buffer_ = std::string();
  if (result != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

// ---- TextWriter ----

// Without close() the file is being abandoned (a failed job): buffered bytes
// are dropped, the descriptor is released.
TextWriter::~TextWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextWriter::create(const std::filesystem::path& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = false;
  error_.clear();
  buffer_.clear();
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = std::strerror(errno);
    failed_ = true;
    return false;
  }
  fd_ = fd;
  // Grows up to kBufferSize as the writes come: a small file never takes it all.
  buffer_.reserve(kSmallBufferSize);
  return true;
}

void TextWriter::fail(const char* what) {
  // Later failures are often consequences, so only the first reason is kept.
  if (!failed_) error_ = what;
  failed_ = true;
}

bool TextWriter::flush() {
  const char* data = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t count = ::write(fd_, data, left);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
      break;
    }
    // The kernel may accept only part of the bytes, so the loop goes on from where it stopped.
    data += count;
    left -= static_cast<std::size_t>(count);
  }
  // Unwritten bytes are dropped after a failure too; failed_ then stops write from adding more.
  buffer_.clear();
  return !failed_;
}

bool TextWriter::write(std::string_view bytes) {
  if (failed_) return false;
  if (fd_ < 0) {
    fail(std::strerror(EBADF));
    return false;
  }
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const bool has_lf = lf != std::string_view::npos;
    std::string_view text = bytes.substr(0, has_lf ? lf : bytes.size());
    bytes.remove_prefix(has_lf ? lf + 1 : bytes.size());
    // Copy in pieces so that the buffer never grows past its size.
    while (!text.empty()) {
      if (buffer_.size() == kBufferSize && !flush()) return false;
      const std::size_t piece = std::min(text.size(), kBufferSize - buffer_.size());
      buffer_.append(text.substr(0, piece));
      text.remove_prefix(piece);
    }
    if (has_lf) {
      // Keeps the pair in one buffer: at 1,048,575 bytes only one more would fit, so the buffer is
      // flushed first.
      if (buffer_.size() + 2 > kBufferSize && !flush()) return false;
      buffer_.append("\r\n");
    }
  }
  return true;
}

bool TextWriter::write_line(std::string_view body) {
  // The fast path needs room for the body and both end bytes. Otherwise write takes over, flushing
  // or reporting the failure.
  if (!failed_ && fd_ >= 0 && buffer_.size() + body.size() + 2 <= kBufferSize) {
    buffer_.append(body);
    buffer_.append("\r\n");
    return true;
  }
  return write(body) && write("\n");
}

bool TextWriter::close() {
  // Closing again repeats the earlier outcome, so a failure is not lost.
  if (fd_ < 0) return !failed_;
  if (!failed_) flush();
  if (::close(fd_) != 0) fail(std::strerror(errno));
  fd_ = -1;
  buffer_ = std::string();
  return !failed_;
}

}  // namespace kelvorin
