#include "sort/run_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace kelvorin {
namespace {

constexpr std::size_t kWordSize = sizeof(std::uint64_t);
constexpr std::size_t kPrefixSize = 3 * kWordSize;
constexpr std::size_t kHeadSize = kPrefixSize + sizeof(std::uint32_t);
constexpr std::size_t kFirstBufferSize = std::size_t{1} << 16;
constexpr std::size_t kBufferSize = std::size_t{1} << 17;
constexpr std::size_t kMaxNumberSize = 10;
// A writer's block: larger than the TextWriter's buffer, which then hands
// it to the file as it is, without copying it again.
constexpr std::size_t kBlockSize = std::size_t{1} << 18;
constexpr const char* kEndsInside = "the file ends inside a record";

std::uint64_t big_endian(std::uint64_t word) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}

// The prefix as 24 bytes, most significant first.
std::array<unsigned char, kPrefixSize> bytes_of(const KeyCodec::Prefix& prefix) {
  std::array<unsigned char, kPrefixSize> bytes;
  const std::uint64_t words[3] = {big_endian(prefix.high), big_endian(prefix.middle),
                                  big_endian(prefix.low)};
  std::memcpy(bytes.data(), words, kPrefixSize);
  return bytes;
}

KeyCodec::Prefix prefix_of(const unsigned char* bytes) {
  std::uint64_t words[3];
  std::memcpy(words, bytes, kPrefixSize);
  return {big_endian(words[0]), big_endian(words[1]), big_endian(words[2])};
}

std::size_t positions_of(std::uint32_t mask, std::array<std::uint8_t, 24>& positions) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    if ((mask >> i & 1U) != 0) positions[count++] = static_cast<std::uint8_t>(i);
  }
  return count;
}

std::size_t put_number(char* out, std::uint64_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<char>(value);
  return n;
}

}  // namespace

void PrefixBytes::add(const KeyCodec::Prefix& prefix) {
  if (empty_) {
    base_ = prefix;
    empty_ = false;
    return;
  }
  differ_.high |= prefix.high ^ base_.high;
  differ_.middle |= prefix.middle ^ base_.middle;
  differ_.low |= prefix.low ^ base_.low;
}

void PrefixBytes::add(const PrefixBytes& other) {
  if (other.empty_) return;
  add(other.base_);
  differ_.high |= other.differ_.high;
  differ_.middle |= other.differ_.middle;
  differ_.low |= other.differ_.low;
}

std::uint32_t PrefixBytes::mask() const {
  const auto bytes = bytes_of(differ_);
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    if (bytes[i] != 0) mask |= std::uint32_t{1} << i;
  }
  return mask;
}

PrefixBytes PrefixBytes::from(const KeyCodec::Prefix& base, std::uint32_t mask) {
  std::array<unsigned char, kPrefixSize> bytes{};
  for (std::size_t i = 0; i < kPrefixSize; ++i) {
    if ((mask >> i & 1U) != 0) bytes[i] = 0xFF;
  }
  PrefixBytes result;
  result.base_ = base;
  result.differ_ = prefix_of(bytes.data());
  result.empty_ = false;
  return result;
}

RunFileWriter::RunFileWriter(TextWriter& writer, const PrefixBytes& bytes)
    : writer_(writer), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {
  count_ = positions_of(bytes.mask(), positions_);
  char head[kHeadSize];
  const KeyCodec::Prefix base = bytes.base();
  std::memcpy(head, &base.high, kWordSize);
  std::memcpy(head + kWordSize, &base.middle, kWordSize);
  std::memcpy(head + 2 * kWordSize, &base.low, kWordSize);
  const std::uint32_t mask = bytes.mask();
  std::memcpy(head + kPrefixSize, &mask, sizeof mask);
  ok_ = writer_.write_verbatim({head, kHeadSize});
}

bool RunFileWriter::write(const RunRecord& record) {
  if (!ok_) return false;
  const std::size_t most = kPrefixSize + 2 * kMaxNumberSize + record.text.size() +
                           (record.complete() ? 0 : record.keys.size());
  if (used_ + most > kBlockSize && !hand_on()) return false;
  if (most > kBlockSize) {
    // Larger than a block: its parts go straight on.
    char head[kPrefixSize + kMaxNumberSize];
    ok_ = writer_.write_verbatim({head, put_head(head, record)}) &&
          writer_.write_verbatim(record.text);
    if (ok_ && !record.complete()) {
      const std::size_t n = put_number(head, record.keys.size());
      ok_ = writer_.write_verbatim({head, n}) && writer_.write_verbatim(record.keys);
    }
    return ok_;
  }
  char* const start = block_.get() + used_;
  char* p = start + put_head(start, record);
  std::memcpy(p, record.text.data(), record.text.size());
  p += record.text.size();
  if (!record.complete()) {
    p += put_number(p, record.keys.size());
    std::memcpy(p, record.keys.data(), record.keys.size());
    p += record.keys.size();
  }
  used_ += static_cast<std::size_t>(p - start);
  return true;
}

std::size_t RunFileWriter::put_head(char* out, const RunRecord& record) const {
  const auto prefix = bytes_of(record.prefix);
  for (std::size_t i = 0; i < count_; ++i) out[i] = static_cast<char>(prefix[positions_[i]]);
  return count_ + put_number(out + count_, record.text.size() * 2 + (record.complete() ? 0 : 1));
}

bool RunFileWriter::finish() {
  return ok_ && hand_on();
}

bool RunFileWriter::hand_on() {
  if (used_ > 0) ok_ = ok_ && writer_.write_verbatim({block_.get(), used_});
  used_ = 0;
  return ok_;
}

bool RunFileReader::open(const std::filesystem::path& path) {
  file_.reset();
  begin_ = end_ = 0;
  ended_ = false;
  head_read_ = false;
  error_.clear();
  // Work files live in the job's private folder: never reached through a link.
  if (const IoStatus status = env_.open_private(path, file_); !status.ok()) {
    error_ = status.message();
    return false;
  }
  buffer_.resize(kFirstBufferSize);
  return true;
}

bool RunFileReader::ensure(std::size_t bytes) {
  while (end_ - begin_ < bytes) {
    if (ended_) return false;
    // What is left goes to the front; the buffer grows for a large record
    // and, read by read, up to its full size.
    const std::size_t left = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    std::size_t size = std::max(buffer_.size(), std::min(buffer_.size() * 2, kBufferSize));
    size = std::max(size, bytes);
    if (size != buffer_.size()) buffer_.resize(size);
    if (file_ == nullptr) {
      error_ = std::strerror(EBADF);
      return false;
    }
    std::size_t count = 0;
    if (const IoStatus status = file_->read(buffer_.data() + end_, buffer_.size() - end_, count);
        !status.ok()) {
      error_ = status.message();
      return false;
    }
    if (count == 0) ended_ = true;
    end_ += count;
  }
  return true;
}

bool RunFileReader::read_head() {
  if (!ensure(kHeadSize)) return false;
  const char* at = buffer_.data() + begin_;
  KeyCodec::Prefix base;
  std::memcpy(&base.high, at, kWordSize);
  std::memcpy(&base.middle, at + kWordSize, kWordSize);
  std::memcpy(&base.low, at + 2 * kWordSize, kWordSize);
  std::uint32_t mask;
  std::memcpy(&mask, at + kPrefixSize, sizeof mask);
  bytes_ = PrefixBytes::from(base, mask);
  base_words_ = {base.high, base.middle, base.low};
  word_counts_ = {};
  for (std::size_t word = 0; word < 3; ++word) {
    for (std::size_t byte = 0; byte < kWordSize; ++byte) {
      if ((mask >> (word * kWordSize + byte) & 1U) == 0) continue;
      const auto shift = static_cast<std::uint8_t>(8 * (kWordSize - 1 - byte));
      base_words_[word] &= ~(std::uint64_t{0xFF} << shift);
      shifts_[word][word_counts_[word]++] = shift;
    }
  }
  count_ = word_counts_[0] + word_counts_[1] + word_counts_[2];
  begin_ += kHeadSize;
  head_read_ = true;
  return true;
}

bool RunFileReader::number(std::size_t& at, std::uint64_t& value) {
  value = 0;
  // Mostly the longest number fits in what is read: no look per byte then.
  const bool in_buffer = end_ - begin_ >= at + kMaxNumberSize;
  for (int shift = 0; shift < 64; shift += 7) {
    if (!in_buffer && !ensure(at + 1)) return false;
    const auto byte = static_cast<unsigned char>(buffer_[begin_ + at++]);
    value |= std::uint64_t{byte & 0x7FU} << shift;
    if ((byte & 0x80U) == 0) return true;
  }
  error_ = "a record's length is damaged";
  return false;
}

ReadStatus RunFileReader::next(RunRecord& record) {
  if (!error_.empty()) return ReadStatus::kError;
  if (!head_read_ && !read_head()) {
    // An empty file holds no record; one cut inside its head is damaged.
    if (error_.empty() && end_ > begin_) error_ = kEndsInside;
    return error_.empty() ? ReadStatus::kEnd : ReadStatus::kError;
  }
  if (!ensure(1)) return error_.empty() ? ReadStatus::kEnd : ReadStatus::kError;
  const auto damaged = [this] {
    if (error_.empty()) error_ = kEndsInside;
    return ReadStatus::kError;
  };
  std::size_t at = count_;
  std::uint64_t text_word = 0;
  if (!ensure(count_) || !number(at, text_word)) return damaged();
  const std::size_t text_length = static_cast<std::size_t>(text_word / 2);
  const std::size_t text_at = at;
  at += text_length;
  std::uint64_t key_length = 0;
  if ((text_word & 1U) != 0 && !number(at, key_length)) return damaged();
  const std::size_t keys_at = at;
  at += static_cast<std::size_t>(key_length);
  if (!ensure(at)) return damaged();

  const char* const data = buffer_.data() + begin_;
  // The varying bytes, in order, shifted into their words.
  const auto* varying = reinterpret_cast<const unsigned char*>(data);
  const auto fill = [&varying](std::uint64_t word, const std::array<std::uint8_t, 8>& shifts,
                               std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{*varying++} << shifts[i];
    return word;
  };
  record.prefix.high = fill(base_words_[0], shifts_[0], word_counts_[0]);
  record.prefix.middle = fill(base_words_[1], shifts_[1], word_counts_[1]);
  record.prefix.low = fill(base_words_[2], shifts_[2], word_counts_[2]);
  record.text = {data + text_at, text_length};
  record.keys = {data + keys_at, static_cast<std::size_t>(key_length)};
  begin_ += at;
  return ReadStatus::kLine;
}

bool RunFileReader::close() {
  if (file_ == nullptr) return true;
  const IoStatus status = file_->close();
  file_.reset();
  buffer_ = std::string();
  if (!status.ok()) {
    error_ = status.message();
    return false;
  }
  return true;
}

}  // namespace kelvorin
