// The one file layer of the system. Every file is read and written through it
// with the text-mode translation: on reading every carriage return is dropped
// and the first Ctrl-Z byte ends the file; on writing each line feed becomes
// CR LF. Every failure is reported, never taken for an end of file. The
// files themselves are reached through an Env, in blocks of 128 KiB (a block
// just read is still in the processor's cache when it is parsed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "records/files/env.h"

namespace kelvorin {

enum class ReadStatus { kLine, kEnd, kError };

// A UTF-8 byte order mark: at the very start of an input it belongs to the
// file, not to its first line.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// How a TextWriter ends its lines. Files a person opens get CR LF; a file or
// stream only this program reads back (a work file, the sorted stream) gets
// the bare line feed, which the reader takes without moving a byte.
enum class LineEnd { kCrLf, kLf };

class TextReader {
 public:
  explicit TextReader(Env& env) : env_(env) {}
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens the file for reading. False on failure; error() says why. With
  // kContents a gzip, zstd, xz or bzip2 file is read as what it holds
  // (compressed_input.h); the job's input is opened so, its own files not.
  enum class Decode { kNo, kContents };
  bool open(const std::filesystem::path& path, Decode decode = Decode::kNo);
  // Reads a file the caller opened.
  void adopt(std::unique_ptr<SequentialFile> file);

  // A line longer than `bytes` (its line feed included) is not gathered: the
  // read fails with line_too_long() set, so that a file without line feeds
  // (/dev/zero) cannot take all memory. 0: no limit.
  void set_line_limit(std::size_t bytes) { line_limit_ = bytes; }
  bool line_too_long() const { return too_long_; }

  // Replaces `line` with the next record line: every byte up to and including
  // the next line feed, of any length (NUL bytes included), or the last bytes
  // of the file when they end without a line feed. kEnd at the end of the
  // file or at the first Ctrl-Z; kError when the read fails.
  ReadStatus read_line(std::string& line);

  // The same, as a view that stays valid until the next read or close: no
  // copy unless the line crosses the end of a block.
  ReadStatus read_line(std::string_view& line) {
    const ReadStatus status = next_line(line);
    if (status == ReadStatus::kLine) {
      ++lines_;
      last_line_open_ = line.empty() || line.back() != '\n';
    } else if (status == ReadStatus::kEnd && ctrl_z_ && ctrl_z_line_ == 0) {
      // The Ctrl-Z stands in the line handed out without its line feed, or
      // begins the next one.
      ctrl_z_line_ = lines_ + (last_line_open_ ? 0 : 1);
    }
    return status;
  }

  // One or more whole lines as a view valid until the next read or close:
  // every line the block in hand holds up to its last line feed, or the next
  // line as read_line gives it when none ends in the block. The same lines,
  // counts and ends as read_line one at a time, with no copy.
  ReadStatus read_lines(std::string_view& lines);

  // Lines handed out so far.
  std::int64_t lines() const { return lines_; }

  // Before the first read: consumes `prefix` when the file begins with it
  // (after the line-end translation) and returns true; else nothing is
  // consumed. A read failure is kept for the next read_line to report.
  bool skip_prefix(std::string_view prefix);

  // Reads the same open file again from its first byte, as if just adopted:
  // nothing is skipped. Where the file cannot be read twice
  // (SequentialFile::rewind) the status says why, and the reader reads on
  // as before; on a reader that has read nothing yet, that is all it does.
  IoStatus rewind();
  // Closes the file; false (with error()) if closing failed.
  bool close();

  // Carriage returns are kept as bytes of the lines (from the next block
  // read): the RFC 4180 reading drops only the one before a record's end.
  void keep_carriage_returns(bool keep) { keep_carriage_returns_ = keep; }

  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

  // What the open file is (Env's fstat); false for a pipe between threads or
  // a closed reader.
  bool file_info(FileInfo& info) const;
  // Bytes read from the file so far, up to any Ctrl-Z.
  std::uint64_t file_bytes() const { return file_bytes_; }
  // Whether reading has reached a Ctrl-Z that ended the file (read_line gave
  // kEnd there), and the line it stands in: 1-based, counting every line
  // this reader handed out since the file was opened.
  bool ended_at_ctrl_z() const { return ctrl_z_line_ > 0; }
  std::int64_t ctrl_z_line() const { return ctrl_z_line_; }

  // The bytes after that Ctrl-Z, which were not read (0 when it was the
  // file's last byte). A regular file's size tells them; any other file (a
  // pipe, compressed contents) is read on and counted, up to `limit` bytes:
  // `exact` is false when the count stopped there or at a read failure, so
  // that the file holds at least `bytes` more.
  struct Unread {
    std::uint64_t bytes = 0;
    bool exact = true;
  };
  Unread unread_after_ctrl_z(std::uint64_t limit);

  // Bytes of the file handed out in lines so far, as near as the buffer
  // tells: carriage returns still in the buffer count as read. For progress
  // and estimates, never for offsets.
  std::uint64_t consumed() const { return file_bytes_ - (end_ - begin_); }

 private:
  bool fill();
  ReadStatus next_line(std::string_view& line);
  ReadStatus too_long();

  Env& env_;
  std::unique_ptr<SequentialFile> file_;
  bool ended_ = false;       // end of file or Ctrl-Z seen
  bool taken_back_ = false;  // carry_ holds bytes skip_prefix took back
  bool keep_carriage_returns_ = false;
  bool ctrl_z_ = false;
  std::size_t line_limit_ = 0;
  bool too_long_ = false;
  std::size_t reads_ = 0;
  std::uint64_t file_bytes_ = 0;  // read from the file, up to any Ctrl-Z
  std::uint64_t raw_bytes_ = 0;   // read from the file, all of them
  std::uint64_t ctrl_z_at_ = 0;   // the Ctrl-Z's offset in the file
  std::int64_t lines_ = 0;        // handed out so far
  bool last_line_open_ = false;   // the last one handed out had no line feed
  std::int64_t ctrl_z_line_ = 0;  // once reached: the line of the Ctrl-Z
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string carry_;  // a line that crosses the end of a block
  std::string error_;
};

class TextWriter {
 public:
  explicit TextWriter(Env& env, LineEnd line_end = LineEnd::kCrLf)
      : env_(env), line_end_(line_end == LineEnd::kCrLf ? "\r\n" : "\n") {}
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the file, or empties it when it exists. False on failure; error()
  // says why.
  bool create(const std::filesystem::path& path);

  // Takes a file the caller created (a temporary output, the standard output).
  void adopt(std::unique_ptr<WritableFile> file);

  // Writes the bytes, each line feed as the line end. False once any write
  // has failed; the first failure's reason stays in error().
  bool write(std::string_view bytes);

  // Writes the body as it is, then the line end: for a body without line
  // feeds, write(body + "\n") without looking for them.
  bool write_line(std::string_view body);

  // Writes the bytes as they are, whatever the line end: for files of this
  // program's own format.
  bool write_verbatim(std::string_view bytes);

  // Flushes and closes; false if any write, the flush or the close failed.
  bool close();

  bool is_open() const { return file_ != nullptr; }
  // What write_line() ends a line with.
  std::string_view line_end() const { return line_end_; }
  const std::string& error() const { return error_; }

 private:
  bool flush();
  void fail(const IoStatus& status);
  // Whether `bytes` more fit in the buffer, grown first where it can.
  bool has_room(std::size_t bytes);
  // The same after flushing what the buffer holds when they do not fit;
  // false when the flush fails or they would not fit an empty buffer.
  bool make_room(std::size_t bytes);
  // Copies bytes the buffer has room for.
  void put(std::string_view bytes);

  Env& env_;
  const std::string_view line_end_;
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;
  // The bytes not yet written: a plain block, so that a line goes in with one
  // copy and no checks a string would make.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::string error_;
};

}  // namespace kelvorin
