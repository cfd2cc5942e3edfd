/*
 * Packs sorted records into checksummed blocks and reads them back one at a time, checking
 * lengths, checksums and keys on the way. The writer fills one block in a buffer, seals it behind
 * its frame, and passes several sealed blocks at once to either a file writer or a string in
 * memory; strings written that way are joined to a file through append(). The reader must be
 * opened first; its first next() or seek() loads the head, which supplies the shared prefix bytes
 * that later records leave out. Both sides keep a failure: the writer in ok_, the reader in
 * error_, and later writes and reads then refuse to go on.
 */
#include "sort/run_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sort/crc32c.h"

namespace kelvorin {
namespace {

constexpr std::size_t kWordSize = sizeof(std::uint64_t);
// The head's payload is packed without padding: three base words at 0, 8 and 16, the mask at 24,
// the job at 28, the number at 44, 52 bytes in all. Writer and reader both use these offsets, so a
// change here changes the format.
constexpr std::size_t kMaskAt = kPrefixSize;
constexpr std::size_t kJobAt = kMaskAt + sizeof(std::uint32_t);
constexpr std::size_t kNumberAt = kJobAt + sizeof(RunFileOwner::job);
constexpr std::size_t kHeadSize = kNumberAt + sizeof(std::uint64_t);
// A block's frame: the payload's length and the checksum.
constexpr std::size_t kLengthSize = sizeof(std::uint64_t);
// 8 + 4 = 12 bytes. The reader's frame_ array is declared with a literal 12, so the two must
// change together.
constexpr std::size_t kFrameSize = kLengthSize + sizeof(std::uint32_t);
// A 64-bit value at 7 bits a byte takes at most ten bytes: nine carry 63 bits and the tenth the
// last one.
constexpr std::size_t kMaxNumberSize = 10;
// A block: small, since a merge holds a block of each of tens of inputs (a
// cut merge, of each input in each range merged at once), and they share
// the processor's cache and the job's memory.
constexpr std::size_t kBlockSize = kRunBlockBytes;
// The sealed blocks a writer hands on at once: a little more than the
// TextWriter's buffer (128 KiB), which then hands them to the file as they
// are, without copying them again.
constexpr std::size_t kHandOnBytes = (std::size_t{1} << 17) + 4096;
// A reader's first buffer: a file of a few records needs no more.
constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;

// memcpy is used because frames and numbers fall at arbitrary offsets in a buffer, where a direct
// 8-byte store could be misaligned.
void store_le64(char* to, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(to, &value, sizeof value);
}

void store_le32(char* to, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  std::memcpy(to, &value, sizeof value);
}

std::uint64_t load_le64(const char* from) {
  std::uint64_t value;
  std::memcpy(&value, from, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

std::uint32_t load_le32(const char* from) {
  std::uint32_t value;
  std::memcpy(&value, from, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

// The high bit of a byte says that another follows. 300 becomes 0xAC 0x02: its low seven bits,
// 0x2C, with the high bit set, then 300 >> 7 = 2. Zero still takes one byte. The caller provides
// room for kMaxNumberSize bytes.
std::size_t put_number(char* out, std::uint64_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<char>(value);
  return n;
}

// Reads a variable-length number that must end before `end`; false when it
// does not or holds more than 64 bits.
bool take_number(const char*& at, const char* end, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 64 && at != end; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    // At shift 63 only one bit of the value is left, so the tenth byte may be 0 or 1. Anything
    // larger would lose bits or announce an eleventh byte.
    if (shift == 63 && byte > 1) return false;
    value |= std::uint64_t{byte & 0x7FU} << shift;
    if ((byte & 0x80U) == 0) return true;
  }
  // Reached when the bytes run out before one without the high bit. `at` has moved by then, so
  // callers must not go on from it after false.
  return false;
}

}  // namespace

int compare_run_keys(const KeyCodec::Prefix& a_prefix, std::string_view a_keys,
                     const KeyCodec::Prefix& b_prefix, std::string_view b_keys) {
  if (a_prefix != b_prefix) return a_prefix < b_prefix ? -1 : 1;
  // Empty keys mean that the prefix already holds the whole encoding, so with equal prefixes there
  // is nothing left to compare.
  if (a_keys.empty() || b_keys.empty()) return 0;
  return KeyCodec::compare(a_keys, b_keys);
}

// The buffer is left uninitialized, since only bytes that were filled are handed on. A block_bytes
// above 32 KiB is cut to that, which keeps a frame and a full block within the buffer.
RunFileWriter::RunFileWriter(TextWriter* writer, std::string* part, const PrefixBytes& bytes,
                             RunIndex* index, std::size_t block_bytes)
    : writer_(writer),
      part_(part),
      index_(index),
      block_bytes_(block_bytes == 0 ? kBlockSize : std::min(block_bytes, kBlockSize)),
      block_(std::make_unique_for_overwrite<char[]>(kHandOnBytes)) {
  const std::uint32_t mask = bytes.mask();
  // Turns the mask into a list of byte positions in ascending order, the order in which the reader
  // puts the bytes back. Mask 0b101 gives positions 0 and 2, so each record stores two prefix
  // bytes.
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    if ((mask >> i & 1U) != 0) positions_[count_++] = static_cast<std::uint8_t>(i);
  }
}

RunFileWriter::RunFileWriter(TextWriter& writer, const PrefixBytes& bytes,
                             const RunFileOwner& owner, RunIndex* index, std::size_t block_bytes)
    : RunFileWriter(&writer, nullptr, bytes, index, block_bytes) {
  const std::uint32_t mask = bytes.mask();
  // The payload starts behind the space that hand_on() fills with the frame, so sealing a block
  // moves no bytes.
  char* const head = block_.get() + kFrameSize;
  const KeyCodec::Prefix base = bytes.base();
  std::memcpy(head, &base.high, kWordSize);
  std::memcpy(head + kWordSize, &base.middle, kWordSize);
  std::memcpy(head + 2 * kWordSize, &base.low, kWordSize);
  std::memcpy(head + kMaskAt, &mask, sizeof mask);
  std::memcpy(head + kJobAt, owner.job.data(), owner.job.size());
  store_le64(head + kNumberAt, static_cast<std::uint64_t>(owner.number));
  used_ = kHeadSize;
  // Seals the head as a block of its own, which leaves bytes_ at 12 + 52 = 64: the offset of the
  // first block of records. The head stays in the buffer until a later flush.
  hand_on();
}

RunFileWriter::RunFileWriter(std::string& part, const PrefixBytes& bytes, RunIndex* index,
                             std::size_t block_bytes)
    : RunFileWriter(nullptr, &part, bytes, index, block_bytes) {}

bool RunFileWriter::put(std::string_view bytes) {
  if (part_ != nullptr) {
    part_->append(bytes);
    return true;
  }
  return writer_->write_verbatim(bytes);
}

bool RunFileWriter::append(std::string_view part, const RunIndex& part_index,
                           std::int64_t records) {
  // The block being filled and the sealed ones must go out before the part, or the file's order
  // and the offsets computed below would be wrong. The part itself must have been finished, as its
  // last blocks stay in its writer's buffer until then.
  if (!ok_ || !hand_on() || !flush()) return false;
  if (index_ != nullptr) {
    for (const RunBlock& block : part_index) {
      // Rebased on the totals from before the part is added: with bytes_ 5000 and records_ 40, a
      // part's block at offset 1200 whose first record is 9 becomes offset 6200, record 49.
      index_->push_back({bytes_ + block.offset, records_ + block.first, block.prefix, block.keys});
    }
  }
  ok_ = put(part);
  bytes_ += part.size();
  records_ += records;
  return ok_;
}

bool RunFileWriter::write(const RunRecord& record) {
  if (!ok_) return false;
  const std::string_view keys = record.complete() ? std::string_view() : record.keys;
  // An upper bound that reckons with a full prefix and two numbers of the greatest length. A block
  // may therefore close a little early, but the copies below can't run past it.
  const std::size_t most = kPrefixSize + 2 * kMaxNumberSize + record.text.size() + keys.size();
  if (used_ + most > block_bytes_ && !hand_on()) return false;
  // Must come after hand_on(), so that bytes_ is this block's start, and before records_ is
  // raised, so that the index counts only the records ahead of it.
  if (used_ == 0) index_block(record);
  ++records_;
  if (most > block_bytes_) {
    // Larger than a block: a block of its own, its parts handed on as they
    // are, after the blocks sealed before it.
    if (!flush()) return false;
    // used_ is 0 here, because a record too large for a block also made the test above seal the
    // one being filled. The record bypasses the buffer, so its size is not limited by it.
    char head[kPrefixSize + kMaxNumberSize];
    const std::size_t head_size = put_head(head, record);
    char key_length[kMaxNumberSize];
    const std::size_t key_length_size = keys.empty() ? 0 : put_number(key_length, keys.size());
    const std::string_view parts[] = {
        {head, head_size}, record.text, {key_length, key_length_size}, keys};
    char frame[kFrameSize];
    store_le64(frame, head_size + record.text.size() + key_length_size + keys.size());
    std::uint32_t crc = crc32c(frame, kLengthSize);
    // Feeding each result into the next call gives the same checksum as one pass over the joined
    // bytes, which is how the reader computes it.
    for (const std::string_view part : parts) crc = crc32c(part.data(), part.size(), crc);
    store_le32(frame + kLengthSize, crc);
    ok_ = put({frame, kFrameSize});
    for (const std::string_view part : parts) ok_ = ok_ && put(part);
    bytes_ += kFrameSize + head_size + record.text.size() + key_length_size + keys.size();
    return ok_;
  }
  // There is room without a check here: hand_on() leaves space for a frame and block_bytes_ behind
  // the sealed blocks, and the test above kept this record within block_bytes_.
  char* const start = block_.get() + sealed_ + kFrameSize + used_;
  char* p = start + put_head(start, record);
  std::memcpy(p, record.text.data(), record.text.size());
  p += record.text.size();
  if (!keys.empty()) {
    p += put_number(p, keys.size());
    std::memcpy(p, keys.data(), keys.size());
    p += keys.size();
  }
  used_ += static_cast<std::size_t>(p - start);
  return true;
}

void RunFileWriter::index_block(const RunRecord& record) {
  if (index_ == nullptr) return;
  // bytes_ includes sealed blocks still in the buffer, so it is the block's final place in the
  // output. The keys are copied because the record only holds a view of them.
  index_->push_back({bytes_, records_, record.prefix,
                     record.complete() ? std::string() : std::string(record.keys)});
}

std::size_t RunFileWriter::put_head(char* out, const RunRecord& record) const {
  const auto prefix = prefix_bytes_of(record.prefix);
  for (std::size_t i = 0; i < count_; ++i) out[i] = static_cast<char>(prefix[positions_[i]]);
  // The lowest bit tells the reader whether keys follow the text. A text of 100 bytes is stored as
  // 200 without keys and as 201 with them.
  return count_ + put_number(out + count_, record.text.size() * 2 + (record.complete() ? 0 : 1));
}

bool RunFileWriter::finish() {
  // This empties only the writer's own buffer; flushing or closing the TextWriter is left to its
  // owner.
  return ok_ && hand_on() && flush();
}

bool RunFileWriter::hand_on() {
  // An empty block is not sealed, so calling this twice in a row, as append() after a full block
  // may do, adds nothing to the output.
  if (used_ > 0 && ok_) {
    char* const frame = block_.get() + sealed_;
    store_le64(frame, used_);
    // The checksum starts with the length bytes, so a changed length is caught as well as a
    // changed payload.
    store_le32(frame + kLengthSize, crc32c(frame + kFrameSize, used_, crc32c(frame, kLengthSize)));
    sealed_ += kFrameSize + used_;
    bytes_ += kFrameSize + used_;
  }
  used_ = 0;
  // Room for the next block, or the sealed ones go.
  if (sealed_ + kFrameSize + block_bytes_ > kHandOnBytes) return flush();
  return ok_;
}

bool RunFileWriter::flush() {
  if (sealed_ > 0 && ok_) ok_ = put({block_.get(), sealed_});
  // Cleared on failure too: the blocks are dropped, and ok_ stays false so that nothing later is
  // written behind the gap.
  sealed_ = 0;
  return ok_;
}

bool RunFileReader::open(const std::filesystem::path& path, std::uint64_t size,
                         const RunFileOwner& owner) {
  std::unique_ptr<SequentialFile> file;
  // Work files live in the job's private folder: never reached through a link.
  if (const IoStatus status = env_.open_private(path, file); !status.ok()) {
    file_.reset();
    error_ = status.message();
    return false;
  }
  open(std::move(file), size, owner);
  return true;
}

void RunFileReader::open(std::unique_ptr<SequentialFile> file, std::uint64_t size,
                         const RunFileOwner& owner) {
  file_ = std::move(file);
  owner_ = owner;
  // block_ and capacity_ are kept, so a buffer lent before opening, or left from an earlier file,
  // serves the new one.
  at_ = end_ = nullptr;
  size_ = size;
  read_ = 0;
  block_at_ = 0;
  frame_ready_ = false;
  head_read_ = false;
  prefix_bytes_ = PrefixBytes();
  error_.clear();
}

bool RunFileReader::read_exact(char* to, std::size_t bytes) {
  if (file_ == nullptr) {
    error_ = std::strerror(EBADF);
    return false;
  }
  // A read may return fewer bytes than asked, so it is repeated until the count is met; a
  // successful read of zero bytes means the file has ended. read_ grows with each piece, so the
  // error names the exact byte where the file stopped.
  while (bytes > 0) {
    std::size_t count = 0;
    if (const IoStatus status = file_->read(to, bytes, count); !status.ok()) {
      error_ = status.message();
      return false;
    }
    if (count == 0) {
      error_ = "the file ends at byte " + std::to_string(read_) + ", " + std::to_string(size_) +
               " were written";
      return false;
    }
    to += count;
    bytes -= count;
    read_ += count;
  }
  return true;
}

ReadStatus RunFileReader::damaged(const char* what, std::uint64_t at, const char* part) {
  error_ = std::string("damaged ") + what + " at byte " + std::to_string(at) + " (" + part + ")";
  return ReadStatus::kError;
}

// With a frame read ahead, read_ is already past it. After the head, 12 + 52 + 12 = 76 bytes are
// read, and the next block starts at 76 - 12 = 64.
ReadStatus RunFileReader::next_block() {
  // The block's frame, read with the block before it when there was one.
  const std::uint64_t block_start = frame_ready_ ? read_ - kFrameSize : read_;
  if (!frame_ready_ && read_ == size_) {
    // Every written byte is read: the file must end here.
    char extra;
    std::size_t count = 0;
    if (file_ == nullptr) {
      error_ = std::strerror(EBADF);
      return ReadStatus::kError;
    }
    if (const IoStatus status = file_->read(&extra, 1, count); !status.ok()) {
      error_ = status.message();
      return ReadStatus::kError;
    }
    if (count == 0) return ReadStatus::kEnd;
    error_ = "the file holds more than the " + std::to_string(size_) + " bytes written";
    return ReadStatus::kError;
  }
  if (!frame_ready_) {
    // A tail of 1 to 11 bytes ends up here, since the block before it found no full frame to read
    // ahead.
    if (size_ - read_ < kFrameSize) return damaged("block", block_start, "length");
    if (!read_exact(frame_, kFrameSize)) return ReadStatus::kError;
  }
  frame_ready_ = false;
  // Can't wrap below zero: a frame is read only when 12 bytes remain, whether here or together
  // with the block before.
  const std::uint64_t left = size_ - block_start - kFrameSize;
  // The length is checked against what the file holds before anything is
  // allocated or read.
  const std::uint64_t length = load_le64(frame_);
  if (length > left) return damaged("block", block_start, "length");
  const auto size = static_cast<std::size_t>(length);
  // The next block's frame comes in the same read, where the file has one.
  const std::size_t next = left - length >= kFrameSize ? kFrameSize : 0;
  if (size + next > capacity_) {
    capacity_ = std::max(size + next, kFirstCapacity);
    // The old buffer is freed before the new one is allocated, so that the two are not held at
    // once; its contents are no longer needed.
    block_.reset();
    block_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  if (!read_exact(block_.get(), size + next)) return ReadStatus::kError;
  // Checked before at_ and end_ are set, so no record is taken from a payload that fails.
  if (crc32c(block_.get(), size, crc32c(frame_, kLengthSize)) != load_le32(frame_ + kLengthSize)) {
    return damaged("block", block_start, "checksum");
  }
  if (next > 0) {
    // Copied out because loading the next block overwrites the buffer.
    std::memcpy(frame_, block_.get() + size, kFrameSize);
    frame_ready_ = true;
  }
  block_at_ = block_start + kFrameSize;
  at_ = block_.get();
  end_ = at_ + size;
  return ReadStatus::kLine;
}

ReadStatus RunFileReader::read_head() {
  const std::uint64_t head_at = read_;
  if (const ReadStatus status = next_block(); status != ReadStatus::kLine) return status;
  // The fields below are read at fixed offsets, so the payload must be exactly kHeadSize bytes.
  if (end_ - at_ != static_cast<std::ptrdiff_t>(kHeadSize)) {
    return damaged("head", head_at, "length");
  }
  std::uint32_t mask = 0;
  std::memcpy(&mask, at_ + kMaskAt, sizeof mask);
  // The prefix has 24 bytes, so bits 24 to 31 of the mask stand for nothing and must be clear.
  if (mask >> kPrefixSize != 0) return damaged("head", head_at, "mask");
  // A sound file, but perhaps not this one: another job's of the same size,
  // or another of this job's.
  if (std::memcmp(at_ + kJobAt, owner_.job.data(), owner_.job.size()) != 0) {
    error_ = "the head at byte " + std::to_string(head_at) + " names another job";
    return ReadStatus::kError;
  }
  if (const std::uint64_t number = load_le64(at_ + kNumberAt);
      number != static_cast<std::uint64_t>(owner_.number)) {
    error_ = "the head at byte " + std::to_string(head_at) + " names file " +
             std::to_string(static_cast<std::int64_t>(number)) + " of this job";
    return ReadStatus::kError;
  }
  KeyCodec::Prefix base;
  std::memcpy(&base.high, at_, kWordSize);
  std::memcpy(&base.middle, at_ + kWordSize, kWordSize);
  std::memcpy(&base.low, at_ + 2 * kWordSize, kWordSize);
  prefix_bytes_ = PrefixBytes::from(base, mask);
  base_words_ = {base.high, base.middle, base.low};
  word_counts_ = {};
  for (std::size_t word = 0; word < 3; ++word) {
    for (std::size_t byte = 0; byte < kWordSize; ++byte) {
      if ((mask >> (word * kWordSize + byte) & 1U) == 0) continue;
      // Byte 0 is the most significant. Mask bit 9 is byte 1 of the middle word, so its shift is 8
      // * (8 - 1 - 1) = 48, and bits 48 to 55 of that word are cleared to receive the record's
      // byte.
      const auto shift = static_cast<std::uint8_t>(8 * (kWordSize - 1 - byte));
      base_words_[word] &= ~(std::uint64_t{0xFF} << shift);
      shifts_[word][word_counts_[word]++] = shift;
    }
  }
  count_ = word_counts_[0] + word_counts_[1] + word_counts_[2];
  // Marks the head as used up, so that next() loads the first block of records.
  at_ = end_;
  head_read_ = true;
  return ReadStatus::kLine;
}

ReadStatus RunFileReader::next(RunRecord& record) {
  // An error lasts until the reader is opened again; reading on past a damaged place could give
  // wrong records.
  if (!error_.empty()) return ReadStatus::kError;
  if (!head_read_) {
    // A file written with zero bytes has no head, and kEnd is passed on here as an ordinary end.
    if (const ReadStatus status = read_head(); status != ReadStatus::kLine) return status;
  }
  // A loop, because a block with an empty payload has a valid frame but no record. Null pointers
  // after open() or seek() are equal too and lead to the same load.
  while (at_ == end_) {
    if (const ReadStatus status = next_block(); status != ReadStatus::kLine) return status;
  }
  // Every length is bounded by the bytes left in the block.
  const char* p = at_;
  // at_ moves only once the record is accepted, so the errors below name the record's first byte,
  // not the field that failed.
  const auto record_at = [this] {
    return block_at_ + static_cast<std::uint64_t>(at_ - block_.get());
  };
  std::uint64_t text_word = 0;
  if (static_cast<std::size_t>(end_ - p) < count_) return damaged("record", record_at(), "length");
  p += count_;
  // Compared by division and against the bytes left, so a huge length can neither overflow nor
  // move p past the block.
  if (!take_number(p, end_, text_word) || text_word / 2 > static_cast<std::uint64_t>(end_ - p)) {
    return damaged("record", record_at(), "length");
  }
  const auto text_length = static_cast<std::size_t>(text_word / 2);
  const char* const text = p;
  p += text_length;
  std::uint64_t key_length = 0;
  if ((text_word & 1U) != 0 &&
      (!take_number(p, end_, key_length) || key_length > static_cast<std::uint64_t>(end_ - p))) {
    return damaged("record", record_at(), "length");
  }
  const char* const keys = p;
  p += key_length;

  // The varying bytes, in order, shifted into their words.
  const auto* varying = reinterpret_cast<const unsigned char*>(at_);
  // `varying` is captured by reference and runs on from word to word, so the three calls must stay
  // in the order high, middle, low.
  const auto fill = [&varying](std::uint64_t word, const std::array<std::uint8_t, 8>& shifts,
                               std::size_t count) {
    // OR is enough because read_head() cleared these bytes in the base words.
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{*varying++} << shifts[i];
    return word;
  };
  record.prefix.high = fill(base_words_[0], shifts_[0], word_counts_[0]);
  record.prefix.middle = fill(base_words_[1], shifts_[1], word_counts_[1]);
  record.prefix.low = fill(base_words_[2], shifts_[2], word_counts_[2]);
  record.text = {text, text_length};
  record.keys = {keys, static_cast<std::size_t>(key_length)};
  if ((text_word & 1U) != 0) {
    // Keys the merge will compare: a whole encoding, of this very prefix,
    // and one the prefix does not hold whole (else they would not be here).
    bool complete = true;
    // The empty test comes first: a record flagged as having keys but with length 0 would
    // otherwise pass for one whose prefix is complete.
    if (record.keys.empty() || !codec_.valid(record.keys) ||
        KeyCodec::prefix(record.keys, &complete) != record.prefix || complete) {
      return damaged("record", record_at(), "keys");
    }
  }
  at_ = p;
  return ReadStatus::kLine;
}

ReadStatus RunFileReader::seek(std::uint64_t offset) {
  if (!error_.empty()) return ReadStatus::kError;
  if (!head_read_) {
    if (const ReadStatus status = read_head(); status != ReadStatus::kLine) {
      // Here an empty file is an error, unlike in next(): the caller expects a block at the
      // offset, so there must be a head.
      if (status == ReadStatus::kEnd) return damaged("head", 0, "length");
      return status;
    }
  }
  // Drops what is left of the current block, so that the following next() loads the one sought.
  at_ = end_ = nullptr;
  // The frame read ahead is of the block wanted, or is not needed.
  if (frame_ready_ && offset == read_ - kFrameSize) return ReadStatus::kLine;
  frame_ready_ = false;
  // After the head of a longer file read_ is 76: offset 64 was served by the frame read ahead, and
  // offset 5000 skips 4924 bytes. An offset equal to size_ is allowed, and next() then finds the
  // end. Whether a block starts at the offset shows only when its frame is checked.
  if (offset < read_ || offset > size_) {
    error_ = "no block of the file starts at byte " + std::to_string(offset);
    return ReadStatus::kError;
  }
  std::uint64_t skipped = 0;
  const IoStatus status = file_->skip(offset - read_, skipped);
  // Counted before the status is looked at, so read_ stays true to the file's position even after
  // a partial skip.
  read_ += skipped;
  if (!status.ok()) {
    error_ = status.message();
    return ReadStatus::kError;
  }
  if (read_ != offset) {
    error_ = "the file ends at byte " + std::to_string(read_) + ", " + std::to_string(size_) +
             " were written";
    return ReadStatus::kError;
  }
  return ReadStatus::kLine;
}

void RunFileReader::lend(std::unique_ptr<char[]> buffer, std::size_t capacity) {
  // A buffer no larger than the present one is not kept: it is freed on return, and reclaim() will
  // hand back the reader's own.
  if (buffer == nullptr || capacity <= capacity_) return;
  block_ = std::move(buffer);
  capacity_ = capacity;
  at_ = end_ = nullptr;
}

std::unique_ptr<char[]> RunFileReader::reclaim(std::size_t& capacity) {
  // With the capacity at 0, the next block loaded allocates a new buffer. To keep the memory, call
  // this before close(), which frees it.
  capacity = std::exchange(capacity_, 0);
  at_ = end_ = nullptr;
  return std::move(block_);
}

bool RunFileReader::close() {
  if (file_ == nullptr) return true;
  const IoStatus status = file_->close();
  // Released even when closing failed, so a second close() finds no file and returns true.
  file_.reset();
  block_.reset();
  capacity_ = 0;
  if (!status.ok()) {
    error_ = status.message();
    return false;
  }
  return true;
}

}  // namespace kelvorin
