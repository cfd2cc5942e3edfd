// The sort's own work-file format: records as the merge needs them, so that
// merging never splits a record or reads a number again. A file starts with
// a 24-byte base prefix (three words in the machine's byte order) and a
// 4-byte mask of the prefix bytes its records do not all share (bit i: byte
// i of the prefix, most significant first). Each record then holds those
// bytes of its prefix, its text length times two plus one when the encoded
// keys follow (a variable-length number: 7 bits a byte, low bits first),
// the text without its line feed, and with the keys their length (the same
// kind of number) and the encoded keys. Only this program writes and reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "records/env.h"
#include "records/text_file.h"
#include "sort/key_codec.h"

namespace kelvorin {

// How a file the merge reads or writes holds its records: as text lines, or
// in the format above.
enum class RunFormat { kText, kRecords };

struct RunRecord {
  KeyCodec::Prefix prefix;
  std::string_view text;  // without its line feed
  std::string_view keys;  // the encoded keys; empty when the prefix holds them whole
  bool complete() const { return keys.empty(); }
};

// Which prefix bytes differ between records: a base prefix and a mask.
class PrefixBytes {
 public:
  PrefixBytes() = default;
  // The first prefix seen is the base; later ones add the bytes they change.
  void add(const KeyCodec::Prefix& prefix);
  // Adds another file's base and mask.
  void add(const PrefixBytes& other);

  KeyCodec::Prefix base() const { return base_; }
  std::uint32_t mask() const;

  static PrefixBytes from(const KeyCodec::Prefix& base, std::uint32_t mask);

 private:
  KeyCodec::Prefix base_;
  KeyCodec::Prefix differ_;  // the bits some prefix does not share with the base
  bool empty_ = true;
};

// Writes records in the work-file format through a writer.
class RunFileWriter {
 public:
  // Writes the file's head: every record written must have its prefix equal
  // to the base outside the mask.
  RunFileWriter(TextWriter& writer, const PrefixBytes& bytes);

  // False when the writer has failed (its error() says why). Records are put
  // together in a block of this writer's own and handed on a block at a
  // time: finish() hands on the last one, and only then is the file whole.
  bool write(const RunRecord& record);
  bool finish();

 private:
  // The record's prefix bytes and text length: at most kPrefixSize plus one
  // number's bytes at `out`; returns how many.
  std::size_t put_head(char* out, const RunRecord& record) const;
  bool hand_on();

  TextWriter& writer_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::array<std::uint8_t, 24> positions_{};  // the mask's bytes, in order
  std::size_t count_ = 0;
  bool ok_ = true;
};

class RunFileReader {
 public:
  explicit RunFileReader(Env& env) : env_(env) {}
  RunFileReader(const RunFileReader&) = delete;
  RunFileReader& operator=(const RunFileReader&) = delete;

  // False on failure; error() says why.
  bool open(const std::filesystem::path& path);

  // The next record; its views stay valid until the next call. kEnd at the
  // end of the file; kError when reading fails or the file ends inside a
  // record or its head.
  ReadStatus next(RunRecord& record);

  // The file's base and mask, once the first next() has read its head.
  const PrefixBytes& bytes() const { return bytes_; }

  // False (with error()) if closing failed.
  bool close();
  const std::string& error() const { return error_; }

 private:
  // Makes `bytes` bytes available from begin_ on; false at the end of the
  // file or on a read error (error_ set then).
  bool ensure(std::size_t bytes);
  bool read_head();
  // Reads a variable-length number at begin_ + at; false if the file ends first.
  bool number(std::size_t& at, std::uint64_t& value);

  Env& env_;
  std::unique_ptr<SequentialFile> file_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool head_read_ = false;
  PrefixBytes bytes_;
  // The base prefix's words with the varying bytes cleared, and for each
  // word the shifts that put the record's varying bytes in place.
  std::array<std::uint64_t, 3> base_words_{};
  std::array<std::array<std::uint8_t, 8>, 3> shifts_{};
  std::array<std::size_t, 3> word_counts_{};
  std::size_t count_ = 0;
  std::string error_;
};

}  // namespace kelvorin
