// The one file layer of the system. Every file is read and written through it
// with the text-mode translation: on reading every carriage return is dropped
// and the first Ctrl-Z byte ends the file; on writing each line feed becomes
// CR LF. Every failure is reported, never taken for an end of file. The
// files themselves are reached through an Env, in blocks of 1 MiB.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "records/env.h"

namespace kelvorin {

enum class ReadStatus { kLine, kEnd, kError };

class TextReader {
 public:
  explicit TextReader(Env& env) : env_(env) {}
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens the file for reading. False on failure; error() says why.
  bool open(const std::filesystem::path& path);

  // Replaces `line` with the next record line: every byte up to and including
  // the next line feed, of any length (NUL bytes included), or the last bytes
  // of the file when they end without a line feed. kEnd at the end of the
  // file or at the first Ctrl-Z; kError when the read fails.
  ReadStatus read_line(std::string& line);

  // Closes the file; false (with error()) if closing failed.
  bool close();

  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  bool fill();

  Env& env_;
  std::unique_ptr<SequentialFile> file_;
  bool ended_ = false;  // end of file or Ctrl-Z seen
  std::size_t reads_ = 0;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string error_;
};

class TextWriter {
 public:
  explicit TextWriter(Env& env) : env_(env) {}
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the file, or empties it when it exists. False on failure; error()
  // says why.
  bool create(const std::filesystem::path& path);

  // Takes a file the caller created (a temporary output, the standard output).
  void adopt(std::unique_ptr<WritableFile> file);

  // Writes the bytes, each line feed as CR LF. False once any write has
  // failed; the first failure's reason stays in error().
  bool write(std::string_view bytes);

  // Writes a line that holds no line feed, then CR LF: write(body + "\n")
  // without looking for line feeds.
  bool write_line(std::string_view body);

  // Flushes and closes; false if any write, the flush or the close failed.
  bool close();

  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  bool flush();
  void fail(const IoStatus& status);

  Env& env_;
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;
  std::string buffer_;
  std::string error_;
};

}  // namespace kelvorin
