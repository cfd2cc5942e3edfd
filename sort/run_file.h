// The sort's own work-file format: records as the merge needs them, so that
// merging never splits a record or reads a number again, and so that no byte
// of it is trusted when it is read back.
//
// A file is a row of blocks. A block is its payload's length (8 bytes), a
// CRC-32C of those 8 bytes and the payload (4 bytes), both little-endian, and
// the payload. The first block is the head: a 24-byte base prefix (three
// words in the machine's byte order), a 4-byte mask of the prefix bytes its
// records do not all share (bit i: byte i of the prefix, most significant
// first), and the file's owner: the 16 bytes of its job's identity and its
// number (8 bytes, little-endian). Every later block holds whole records, up to 32 KiB of them; a
// larger record is a block of its own. A record holds the mask's bytes of its
// prefix, its text length times two plus one when the encoded keys follow (a
// variable-length number: 7 bits a byte, low bits first), the text without
// its line feed, and with the keys their length (the same kind of number) and
// the encoded keys. Only this program writes and reads it.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/files/env.h"
#include "records/files/text_file.h"
#include "sort/key_codec.h"
#include "sort/prefix_bytes.h"

namespace kelvorin {

// How a file the merge writes holds its records: as text lines, or in the
// format above.
enum class RunFormat { kText, kRecords };

// Whose a work file is: the identity of the job that made it, random and
// never shared by two jobs, and its number n (SORTWORK.<n>). Written in the
// head and checked by the reader, so that another job's file, or another file
// of this job, in a work file's place fails instead of giving wrong records.
struct RunFileOwner {
  std::array<std::uint8_t, 16> job{};
  std::int64_t number = 0;
  bool operator==(const RunFileOwner&) const = default;
};

struct RunRecord {
  KeyCodec::Prefix prefix;
  std::string_view text;  // without its line feed
  std::string_view keys;  // the encoded keys; empty when the prefix holds them whole
  bool complete() const { return keys.empty(); }
};

// The bytes of records a block holds at most, unless one record is larger.
inline constexpr std::size_t kRunBlockBytes = std::size_t{1} << 15;

// The order of the merge: by the keys' encoded forms, the prefix first; two
// records whose equal prefixes hold the keys whole are equal.
int compare_run_keys(const KeyCodec::Prefix& a_prefix, std::string_view a_keys,
                     const KeyCodec::Prefix& b_prefix, std::string_view b_keys);

// Where a block of records starts in a work file and what its first record's
// keys are: the file's index, kept in memory beside it, lets a merge start
// reading within the file and cut the key space at block starts.
struct RunBlock {
  std::uint64_t offset = 0;  // of the block's length, from the file's start
  std::int64_t first = 0;    // records of the file before the block's
  KeyCodec::Prefix prefix;   // of its first record
  std::string keys;          // likewise; empty when the prefix holds them whole
};
using RunIndex = std::vector<RunBlock>;

// Writes records in the work-file format through a writer.
class RunFileWriter {
 public:
  // Writes the file's head, naming `owner`: every record written must have
  // its prefix equal to the base outside the mask.
  // Each block's start is added to `index` when one is given. Blocks hold
  // up to `block_bytes` of records (0: 32 KiB; tests cut files finer).
  RunFileWriter(TextWriter& writer, const PrefixBytes& bytes, const RunFileOwner& owner,
                RunIndex* index = nullptr, std::size_t block_bytes = 0);
  // A part of a file written into memory, with no head: blocks of records
  // that the file's own writer then appends (append()), so that the parts
  // of a file are put together on several threads.
  RunFileWriter(std::string& part, const PrefixBytes& bytes, RunIndex* index = nullptr,
                std::size_t block_bytes = 0);

  // Appends a part written in memory with the same prefix bytes, after the
  // blocks written so far: its blocks, and its index (`part_index`, offsets
  // and record counts of the part) as this file's. `records`: the part's.
  bool append(std::string_view part, const RunIndex& part_index, std::int64_t records);
  std::int64_t records() const { return records_; }

  // False when the writer has failed (its error() says why). Records are put
  // together in a block of this writer's own and handed on a block at a
  // time: finish() hands on the last one, and only then is the file whole.
  bool write(const RunRecord& record);
  bool finish();

  // Bytes handed to the writer so far: after finish(), the file's size, which
  // its reader is told.
  std::uint64_t bytes() const { return bytes_; }

 private:
  // The record's prefix bytes and text length: at most kPrefixSize plus one
  // number's bytes at `out`; returns how many.
  std::size_t put_head(char* out, const RunRecord& record) const;
  // Seals the block being filled (its length and checksum) and hands on
  // the sealed blocks when the next might not fit beside them.
  bool hand_on();
  // Hands on the sealed blocks.
  bool flush();
  // The record starts a block at bytes_: noted in the index.
  void index_block(const RunRecord& record);

  // What both writers share: the block, the mask's bytes; one of the two sinks.
  RunFileWriter(TextWriter* writer, std::string* part, const PrefixBytes& bytes, RunIndex* index,
                std::size_t block_bytes);
  // Hands bytes on, to the file or to the part in memory.
  bool put(std::string_view bytes);

  TextWriter* writer_ = nullptr;
  std::string* part_ = nullptr;
  RunIndex* index_;
  const std::size_t block_bytes_;
  std::int64_t records_ = 0;
  std::unique_ptr<char[]> block_;  // sealed blocks, then the block's frame and payload
  std::size_t sealed_ = 0;         // bytes of the sealed blocks
  std::size_t used_ = 0;           // payload bytes of the block being filled
  std::array<std::uint8_t, kPrefixSize> positions_{};  // the mask's bytes, in order
  std::size_t count_ = 0;
  std::uint64_t bytes_ = 0;
  bool ok_ = true;
};

class RunFileReader {
 public:
  // Records that carry keys are checked against `codec`: their keys must be
  // one valid encoding that gives the record's prefix and does not fit it.
  RunFileReader(Env& env, const KeyCodec& codec) : env_(env), codec_(codec) {}
  RunFileReader(const RunFileReader&) = delete;
  RunFileReader& operator=(const RunFileReader&) = delete;

  // Opens the file, which was written with `size` bytes for `owner`: no
  // length in it is believed beyond them, the file must hold exactly them,
  // and its head must name `owner`. False on failure; error() says why.
  bool open(const std::filesystem::path& path, std::uint64_t size, const RunFileOwner& owner);
  // The same for a file already open.
  void open(std::unique_ptr<SequentialFile> file, std::uint64_t size, const RunFileOwner& owner);

  // The next record; its views stay valid until the next call. kEnd at the
  // end of the file; kError when reading fails or the file is damaged:
  // error() says where ("damaged block at byte 64 (checksum)"), or is not
  // the owner's ("the head at byte 0 names another job", "... names
  // SORTWORK.3").
  ReadStatus next(RunRecord& record);

  // Goes on at the block that starts at byte `offset` (of the file's index):
  // the head is read and checked first, the records before the block are
  // skipped unread. Only forward, to a block start; kError (error() says
  // why) when reading fails or `offset` lies outside the file's bytes.
  ReadStatus seek(std::uint64_t offset);

  // Hands the reader memory for its blocks before its first read, and takes
  // it back (its capacity in `capacity`): readers that each read a little of
  // a file then share the memory instead of each taking their own.
  void lend(std::unique_ptr<char[]> buffer, std::size_t capacity);
  std::unique_ptr<char[]> reclaim(std::size_t& capacity);

  // The file's base and mask, once the first next() has read its head.
  const PrefixBytes& prefix_bytes() const { return prefix_bytes_; }

  // False (with error()) if closing failed.
  bool close();
  const std::string& error() const { return error_; }

 private:
  // Reads exactly `bytes` bytes; false (error_ set) on a read error or when
  // the file ends first.
  bool read_exact(char* to, std::size_t bytes);
  // Loads the next block into block_ after checking its length and checksum:
  // kLine when loaded, kEnd after the last written byte.
  ReadStatus next_block();
  ReadStatus read_head();
  ReadStatus damaged(const char* what, std::uint64_t at, const char* part);

  Env& env_;
  const KeyCodec& codec_;
  std::unique_ptr<SequentialFile> file_;
  std::unique_ptr<char[]> block_;
  std::size_t capacity_ = 0;
  const char* at_ = nullptr;    // the next record in block_
  const char* end_ = nullptr;   // the block's end
  std::uint64_t size_ = 0;      // the bytes written to the file
  std::uint64_t read_ = 0;      // the bytes read from it
  std::uint64_t block_at_ = 0;  // where the block's payload starts in the file
  // The next block's frame, read with the block before it.
  char frame_[12] = {};
  bool frame_ready_ = false;
  RunFileOwner owner_;
  bool head_read_ = false;
  PrefixBytes prefix_bytes_;
  // The base prefix's words with the varying bytes cleared, and for each
  // word the shifts that put the record's varying bytes in place.
  std::array<std::uint64_t, 3> base_words_{};
  std::array<std::array<std::uint8_t, 8>, 3> shifts_{};
  std::array<std::size_t, 3> word_counts_{};
  std::size_t count_ = 0;
  std::string error_;
};

}  // namespace kelvorin
