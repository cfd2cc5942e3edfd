#include "records/files/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "records/files/compressed_input.h"

namespace kelvorin {
namespace {

// The line feeds in [text, text + size), eight bytes at a time: a byte that
// is a line feed is the one whose XOR with it is zero, found exactly by the
// high bit trick (no carries between bytes). The byte lanes are summed
// without a popcount, which a build for any x86-64 makes a library call.
std::size_t count_line_feeds(const char* text, std::size_t size) {
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
  constexpr std::size_t kMostWords = 255;  // before a byte lane could overflow
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + 8 <= size) {
    std::uint64_t lanes = 0;  // one count per byte lane
    for (std::size_t words = 0; words < kMostWords && i + 8 <= size; ++words, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      const std::uint64_t x = word ^ kFeeds;
      lanes += (~(((x & kLow7) + kLow7) | x | kLow7)) >> 7;
    }
    // Pairs of lanes into 16-bit lanes (at most 510 each), then their sum.
    const std::uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001ULL) >> 48);
  }
  for (; i < size; ++i) count += text[i] == '\n' ? 1 : 0;
  return count;
}

}  // namespace

namespace {

// Gives a string's memory back: assigning an empty string would keep it (a
// long line's hundreds of megabytes, for the rest of the job).
void release(std::string& text) {
  std::string().swap(text);
}

constexpr std::size_t kBufferSize = std::size_t{1} << 17;
constexpr std::size_t kSmallBufferSize = std::size_t{1} << 12;
constexpr std::size_t kFirstReadSize = std::size_t{1} << 16;
constexpr char kCarriageReturn = '\r';
constexpr char kCtrlZ = '\x1A';

// Removes every carriage return from data[0, size) in place; returns the new size.
std::size_t drop_carriage_returns(char* data, std::size_t size) {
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
    std::memmove(out, in, length);
    out += length;
    in = stop + 1;
  }
  return static_cast<std::size_t>(out - data);
}

}  // namespace

// ---- TextReader ----

TextReader::~TextReader() = default;

bool TextReader::open(const std::filesystem::path& path, Decode decode) {
  std::unique_ptr<SequentialFile> file;
  const IoStatus status =
      decode == Decode::kContents ? open_input(env_, path, file) : env_.open_read(path, file);
  adopt(std::move(file));
  if (!status.ok()) {
    error_ = status.message();
    return false;
  }
  return true;
}

void TextReader::adopt(std::unique_ptr<SequentialFile> file) {
  file_ = std::move(file);
  ended_ = false;
  ctrl_z_ = false;
  raw_bytes_ = ctrl_z_at_ = 0;
  lines_ = 0;
  last_line_open_ = false;
  ctrl_z_line_ = 0;
  too_long_ = false;
  begin_ = end_ = 0;
  reads_ = 0;
  file_bytes_ = 0;
  error_.clear();
  // Starts small and grows with each read up to kBufferSize: fresh memory is
  // not free, and most work files of a small job are small.
  if (file_ != nullptr) buffer_.resize(kFirstReadSize);
}

IoStatus TextReader::rewind() {
  if (file_ == nullptr) return IoStatus::error(EBADF);
  if (IoStatus status = file_->rewind(); !status.ok()) return status;
  taken_back_ = false;
  carry_.clear();
  adopt(std::move(file_));
  return {};
}

bool TextReader::file_info(FileInfo& info) const {
  return file_ != nullptr && file_->info(info).ok();
}

bool TextReader::fill() {
  if (reads_ > 0 && buffer_.size() < kBufferSize) {
    buffer_.resize(std::min(buffer_.size() * 2, kBufferSize));
  }
  ++reads_;
  std::size_t size = 0;
  if (const IoStatus status = file_->read(buffer_.data(), buffer_.size(), size); !status.ok()) {
    error_ = status.message();
    return false;
  }
  if (size == 0) ended_ = true;
  raw_bytes_ += size;
  // Nothing behind the first Ctrl-Z is ever read, however the buffers fall.
  if (const void* eof = std::memchr(buffer_.data(), kCtrlZ, size)) {
    const std::size_t before = size;
    size = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer_.data());
    ctrl_z_at_ = raw_bytes_ - (before - size);
    ended_ = true;
    ctrl_z_ = true;
  }
  file_bytes_ += size;
  begin_ = 0;
  end_ = keep_carriage_returns_ ? size : drop_carriage_returns(buffer_.data(), size);
  return true;
}

bool TextReader::skip_prefix(std::string_view prefix) {
  if (file_ == nullptr || !error_.empty() || reads_ > 0) return false;
  // One byte at a time until the prefix is decided; short reads (a pipe)
  // may bring it in pieces.
  std::string taken;
  std::size_t in_buffer = 0;  // of the taken bytes, those in the buffer as it is
  while (taken.size() < prefix.size() && prefix.starts_with(taken)) {
    if (begin_ == end_) {
      if (ended_ || !fill()) break;
      in_buffer = 0;
      continue;
    }
    taken.push_back(buffer_[begin_++]);
    ++in_buffer;
  }
  if (taken == prefix) return true;
  // Not the prefix: the bytes taken are read again as the first line's start.
  if (in_buffer == taken.size()) {
    begin_ -= in_buffer;
  } else {
    carry_ = std::move(taken);
    taken_back_ = true;
  }
  return false;
}

ReadStatus TextReader::read_lines(std::string_view& lines) {
  if (file_ != nullptr && error_.empty() && !taken_back_ && begin_ < end_) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    if (const void* last = ::memrchr(start, '\n', available)) {
      const std::size_t length =
          static_cast<std::size_t>(static_cast<const char*>(last) - start) + 1;
      lines = {start, length};
      begin_ += length;
      lines_ += static_cast<std::int64_t>(count_line_feeds(start, length));
      last_line_open_ = false;
      return ReadStatus::kLine;
    }
  }
  return read_line(lines);
}

ReadStatus TextReader::read_line(std::string& line) {
  std::string_view view;
  const ReadStatus status = read_line(view);
  line.assign(view);
  return status;
}

TextReader::Unread TextReader::unread_after_ctrl_z(std::uint64_t limit) {
  Unread unread;
  if (!ctrl_z_ || file_ == nullptr) return unread;
  // Those already in the buffer behind it, then those still in the file.
  unread.bytes = raw_bytes_ - ctrl_z_at_ - 1;
  FileInfo info;
  if (file_->info(info).ok() && info.regular) {
    if (info.size > raw_bytes_) unread.bytes += info.size - raw_bytes_;
    return unread;
  }
  while (unread.bytes < limit) {
    std::size_t size = 0;
    // Past the input's end a read failure only makes the count a lower bound;
    // when nothing was counted, nothing is known to be left.
    if (!file_->read(buffer_.data(), buffer_.size(), size).ok()) {
      unread.exact = unread.bytes == 0;
      return unread;
    }
    if (size == 0) return unread;
    unread.bytes += size;
  }
  unread.exact = false;
  return unread;
}

ReadStatus TextReader::next_line(std::string_view& line) {
  line = {};
  if (file_ == nullptr) {
    if (error_.empty()) error_ = std::strerror(EBADF);
    return ReadStatus::kError;
  }
  if (!error_.empty()) return ReadStatus::kError;
  const char* start = buffer_.data() + begin_;
  std::size_t available = end_ - begin_;
  if (taken_back_) {
    // What skip_prefix took back starts the line; it holds a line feed only
    // as its last byte.
    taken_back_ = false;
    if (carry_.back() == '\n') {
      line = carry_;
      return ReadStatus::kLine;
    }
  } else {
    if (const void* lf = std::memchr(start, '\n', available)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      line = {start, length};
      begin_ += length;
      return ReadStatus::kLine;
    }
    carry_.clear();
  }
  if (const void* lf = std::memchr(start, '\n', available)) {
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
    carry_.append(start, length);
    begin_ += length;
    line = carry_;
    return ReadStatus::kLine;
  }
  carry_.append(start, available);
  begin_ = end_;
  for (;;) {
    if (ended_) {
      if (carry_.empty()) return ReadStatus::kEnd;
      line = carry_;
      return ReadStatus::kLine;
    }
    if (!fill()) return ReadStatus::kError;
    start = buffer_.data();
    available = end_;
    if (const void* lf = std::memchr(start, '\n', available)) {
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      carry_.append(start, length);
      begin_ = length;
      if (line_limit_ != 0 && carry_.size() > line_limit_) return too_long();
      line = carry_;
      return ReadStatus::kLine;
    }
    carry_.append(start, available);
    begin_ = end_;
    if (line_limit_ != 0 && carry_.size() >= line_limit_) return too_long();
  }
}

ReadStatus TextReader::too_long() {
  too_long_ = true;
  error_ = "a line is longer than " + std::to_string(line_limit_) + " bytes";
  release(carry_);
  return ReadStatus::kError;
}

bool TextReader::close() {
  if (file_ == nullptr) return true;
  const IoStatus status = file_->close();
  file_.reset();
  release(buffer_);
  release(carry_);
  if (!status.ok()) {
    error_ = status.message();
    return false;
  }
  return true;
}

// ---- TextWriter ----

// Without close() the file is being abandoned (a failed job): buffered bytes
// are dropped, the file is released.
TextWriter::~TextWriter() = default;

bool TextWriter::create(const std::filesystem::path& path) {
  std::unique_ptr<WritableFile> file;
  const IoStatus status = env_.create(path, CreateMode::kTruncate, file);
  adopt(std::move(file));
  if (!status.ok()) {
    fail(status);
    return false;
  }
  return true;
}

void TextWriter::adopt(std::unique_ptr<WritableFile> file) {
  file_ = std::move(file);
  failed_ = false;
  error_.clear();
  used_ = 0;
}

// The buffer grows up to kBufferSize as the writes come: a small file never
// takes it all. True when `bytes` more fit.
bool TextWriter::has_room(std::size_t bytes) {
  if (used_ + bytes <= capacity_) return true;
  if (used_ + bytes > kBufferSize) return false;
  std::size_t capacity = std::max(capacity_, kSmallBufferSize);
  while (capacity < used_ + bytes) capacity *= 2;
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  return true;
}

bool TextWriter::make_room(std::size_t bytes) {
  return has_room(bytes) || (flush() && has_room(bytes));
}

void TextWriter::put(std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void TextWriter::fail(const IoStatus& status) {
  if (!failed_) error_ = status.message();
  failed_ = true;
}

bool TextWriter::flush() {
  if (used_ > 0) {
    if (const IoStatus status = file_->append({buffer_.get(), used_}); !status.ok()) fail(status);
  }
  used_ = 0;
  return !failed_;
}

bool TextWriter::write(std::string_view bytes) {
  if (failed_) return false;
  if (file_ == nullptr) {
    fail(IoStatus::error(EBADF));
    return false;
  }
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const bool has_lf = lf != std::string_view::npos;
    std::string_view text = bytes.substr(0, has_lf ? lf : bytes.size());
    bytes.remove_prefix(has_lf ? lf + 1 : bytes.size());
    // Copy in pieces so that the buffer never grows past its size.
    while (!text.empty()) {
      if (used_ == kBufferSize && !flush()) return false;
      const std::size_t piece = std::min(text.size(), kBufferSize - used_);
      if (!make_room(piece)) return false;
      put(text.substr(0, piece));
      text.remove_prefix(piece);
    }
    if (has_lf) {
      if (!make_room(line_end_.size())) return false;
      put(line_end_);
    }
  }
  return true;
}

bool TextWriter::write_line(std::string_view body) {
  if (!failed_ && file_ != nullptr && has_room(body.size() + line_end_.size())) {
    put(body);
    put(line_end_);
    return true;
  }
  return write_verbatim(body) && write_verbatim(line_end_);
}

bool TextWriter::write_verbatim(std::string_view bytes) {
  if (failed_) return false;
  if (file_ == nullptr) {
    fail(IoStatus::error(EBADF));
    return false;
  }
  if (!has_room(bytes.size())) {
    if (!flush()) return false;
    if (!has_room(bytes.size())) {
      if (const IoStatus status = file_->append(bytes); !status.ok()) fail(status);
      return !failed_;
    }
  }
  put(bytes);
  return true;
}

bool TextWriter::close() {
  if (file_ == nullptr) return !failed_;
  if (!failed_) flush();
  if (const IoStatus status = file_->close(); !status.ok()) fail(status);
  file_.reset();
  buffer_.reset();
  used_ = capacity_ = 0;
  return !failed_;
}

}  // namespace kelvorin
