#include "sort/run_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/keys/key_table.h"
#include "sort/crc32c.h"
#include "sort/run_buffer.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::TestDir;

// A file that hands out its bytes in pieces of 1, 2, ... 7 bytes in turn.
class PieceFile final : public SequentialFile {
 public:
  PieceFile(std::string bytes, bool pieces) : bytes_(std::move(bytes)), pieces_(pieces) {}
  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = std::min(capacity, bytes_.size() - at_);
    if (pieces_) count = std::min(count, std::size_t{1} + piece_++ % 7);
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return {};
  }
  IoStatus close() override { return {}; }

 private:
  std::string bytes_;
  bool pieces_;
  std::size_t at_ = 0;
  std::size_t piece_ = 0;
};

// The owner every file of these tests names.
const RunFileOwner kOwner{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 7};

struct Record {
  std::string text;
  std::string key;  // the key field the prefix and keys are made of
};

struct Read {
  std::vector<std::string> texts;
  std::vector<std::string> keys;
  std::vector<KeyCodec::Prefix> prefixes;
  std::string error;  // empty when the file read to its end
};

class RunFileTest : public ::testing::Test {
 protected:
  static KeyTable one_text_key() {
    KeyTable keys = initial_key_table();
    keys.keyptr[0] = 0;
    keys.attr[0] = KeyAttribute::kCharacter;
    return keys;
  }

  RunBuffer::Keys keys_for(const std::string& key) {
    const std::string line = key + "\n";  // the codec keeps views into it
    codec_.split(line);
    RunBuffer::Keys keys;
    RunBuffer::encode(codec_, keys);
    return keys;
  }

  // Writes the records in the format; returns its bytes and checks that the
  // writer counted them.
  std::string write(const std::vector<Record>& records, RunIndex* index = nullptr,
                    std::size_t block_bytes = 0) {
    PrefixBytes bytes;
    for (const Record& record : records) bytes.add(keys_for(record.key).prefix);
    TextWriter writer(Env::real(), LineEnd::kLf);
    EXPECT_TRUE(writer.create(dir_ / "work"));
    RunFileWriter out(writer, bytes, kOwner, index, block_bytes);
    for (const Record& record : records) {
      const RunBuffer::Keys keys = keys_for(record.key);
      EXPECT_TRUE(out.write({keys.prefix, record.text, keys.encoded}));
    }
    EXPECT_TRUE(out.finish());
    EXPECT_TRUE(writer.close());
    const std::string file = dir_.read("work");
    EXPECT_EQ(out.bytes(), file.size());
    return file;
  }

  Read read(const std::string& bytes, std::uint64_t size, bool pieces = false,
            const RunFileOwner& owner = kOwner) {
    RunFileReader reader(Env::real(), codec_);
    reader.open(std::make_unique<PieceFile>(bytes, pieces), size, owner);
    Read result;
    RunRecord record;
    ReadStatus status;
    while ((status = reader.next(record)) == ReadStatus::kLine) {
      result.texts.emplace_back(record.text);
      result.keys.emplace_back(record.keys);
      result.prefixes.push_back(record.prefix);
    }
    if (status == ReadStatus::kError) result.error = reader.error();
    EXPECT_TRUE(reader.close());
    return result;
  }

  TestDir dir_;
  const KeyTable keys_ = one_text_key();
  KeyCodec codec_{keys_};
};

// Lengths at the edges of the one- and two-byte numbers, a record far larger
// than a block, and keys that the prefix does or does not hold whole; read
// whole and in pieces of 1 to 7 bytes.
TEST_F(RunFileTest, RoundTripOfEveryLength) {
  std::vector<Record> records;
  for (const std::size_t length : {0UL, 63UL, 64UL, 127UL, 128UL, 16384UL, 300000UL}) {
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    records.push_back({text, "short" + std::to_string(length)});
    records.push_back({text, std::string(30, 'k') + std::to_string(length)});
  }
  const std::string bytes = write(records);
  for (const bool pieces : {false, true}) {
    const Read got = read(bytes, bytes.size(), pieces);
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.texts.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const RunBuffer::Keys keys = keys_for(records[i].key);
      EXPECT_EQ(got.texts[i], records[i].text) << i;
      EXPECT_EQ(got.keys[i], keys.encoded) << i;
      EXPECT_EQ(got.prefixes[i], keys.prefix) << i;
      EXPECT_EQ(keys.complete, i % 2 == 0) << i;
    }
  }
  // No records: the head alone.
  const std::string empty = write({});
  EXPECT_EQ(empty.size(), 64U);
  EXPECT_EQ(read(empty, empty.size()).texts.size(), 0U);
  EXPECT_EQ(read(empty, empty.size()).error, "");
  EXPECT_EQ(read("", 0).error, "");
}

// The index names each block's start and first record, and a reader told
// one of them goes on from there: records long and short, keys the prefix
// holds whole or not, a record larger than a block.
TEST_F(RunFileTest, AReaderStartsAtAnyBlockOfTheIndex) {
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) {
    const std::string key = (i % 3 == 0 ? std::string(30, 'k') : "") + std::to_string(100 + i);
    records.push_back(
        {key + std::string(static_cast<std::size_t>(i == 20 ? 500 : i % 7), 'x'), key});
  }
  RunIndex index;
  const std::string bytes = write(records, &index, 100);
  ASSERT_GT(index.size(), 10U);
  EXPECT_EQ(index[0].offset, 64U);
  EXPECT_EQ(index[0].first, 0);
  for (const RunBlock& block : index) {
    SCOPED_TRACE(block.first);
    const RunBuffer::Keys keys = keys_for(records[static_cast<std::size_t>(block.first)].key);
    EXPECT_EQ(block.prefix, keys.prefix);
    EXPECT_EQ(block.keys, keys.encoded);
    RunFileReader reader(Env::real(), codec_);
    reader.open(std::make_unique<PieceFile>(bytes, true), bytes.size(), kOwner);
    ASSERT_EQ(reader.seek(block.offset), ReadStatus::kLine) << reader.error();
    std::vector<std::string> texts;
    RunRecord record;
    while (reader.next(record) == ReadStatus::kLine) texts.emplace_back(record.text);
    EXPECT_EQ(reader.error(), "");
    ASSERT_EQ(texts.size(), records.size() - static_cast<std::size_t>(block.first));
    EXPECT_EQ(texts.front(), records[static_cast<std::size_t>(block.first)].text);
  }

  // A file shorter than the block's offset, an offset past the file, and a
  // head of another file are named.
  const std::uint64_t last = index.back().offset;
  struct Case {
    std::string bytes;
    std::uint64_t offset;
    RunFileOwner owner;
    std::string error;
  };
  RunFileOwner other = kOwner;
  other.number = 8;
  const Case cases[] = {
      {bytes.substr(0, 80), last, kOwner,
       "the file ends at byte 80, " + std::to_string(bytes.size()) + " were written"},
      {bytes, bytes.size() + 1, kOwner,
       "no block of the file starts at byte " + std::to_string(bytes.size() + 1)},
      {bytes, last, other, "the head at byte 0 names file 7 of this job"},
  };
  for (const Case& c : cases) {
    RunFileReader reader(Env::real(), codec_);
    reader.open(std::make_unique<PieceFile>(c.bytes, false), bytes.size(), c.owner);
    EXPECT_EQ(reader.seek(c.offset), ReadStatus::kError);
    EXPECT_EQ(reader.error(), c.error);
  }
}

std::string le64(std::uint64_t value) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &value, 8);  // the machines this runs on are little-endian
  return bytes;
}

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::string block(const std::string& payload) {
  const std::string length = le64(payload.size());
  return length + le32(crc32c(payload.data(), payload.size(), crc32c(length.data(), 8))) + payload;
}

// A file put together from parts written in memory (as a batch's work file
// is on many threads) holds the same records, and its index finds each of
// its blocks, the parts' own among them.
TEST_F(RunFileTest, AFileOfPartsReadsAsTheFileWrittenWhole) {
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) {
    const std::string key = (i % 3 == 0 ? std::string(30, 'k') : "") + std::to_string(100 + i);
    records.push_back(
        {key + std::string(static_cast<std::size_t>(i == 20 ? 500 : i % 7), 'x'), key});
  }
  const std::string whole = write(records, nullptr, 100);
  PrefixBytes prefix;
  for (const Record& record : records) prefix.add(keys_for(record.key).prefix);
  TextWriter writer(Env::real(), LineEnd::kLf);
  ASSERT_TRUE(writer.create(dir_ / "parts"));
  RunIndex index;
  RunFileWriter out(writer, prefix, kOwner, &index, 100);
  for (const auto& [begin, end] : {std::pair{0, 7}, std::pair{7, 8}, std::pair{8, 40}}) {
    std::string part;
    RunIndex part_index;
    RunFileWriter part_writer(part, prefix, &part_index, 100);
    for (int i = begin; i < end; ++i) {
      const RunBuffer::Keys keys = keys_for(records[static_cast<std::size_t>(i)].key);
      ASSERT_TRUE(part_writer.write(
          {keys.prefix, records[static_cast<std::size_t>(i)].text, keys.encoded}));
    }
    ASSERT_TRUE(part_writer.finish());
    ASSERT_TRUE(out.append(part, part_index, end - begin));
  }
  ASSERT_TRUE(out.finish());
  ASSERT_TRUE(writer.close());
  const std::string bytes = dir_.read("parts");
  EXPECT_EQ(out.bytes(), bytes.size());
  EXPECT_EQ(out.records(), 40);
  const Read from_parts = read(bytes, bytes.size());
  const Read from_whole = read(whole, whole.size());
  EXPECT_EQ(from_parts.error, "");
  EXPECT_EQ(from_parts.texts, from_whole.texts);
  EXPECT_EQ(from_parts.keys, from_whole.keys);
  EXPECT_TRUE(from_parts.prefixes == from_whole.prefixes);
  ASSERT_GT(index.size(), 3U);
  std::vector<std::int64_t> firsts;
  for (const RunBlock& block : index) {
    firsts.push_back(block.first);
    RunFileReader reader(Env::real(), codec_);
    reader.open(std::make_unique<PieceFile>(bytes, false), bytes.size(), kOwner);
    ASSERT_EQ(reader.seek(block.offset), ReadStatus::kLine) << reader.error();
    RunRecord record;
    ASSERT_EQ(reader.next(record), ReadStatus::kLine) << reader.error();
    EXPECT_EQ(record.text, records[static_cast<std::size_t>(block.first)].text);
  }
  // Every part begins a block of its own.
  for (const std::int64_t first : {0, 7, 8}) {
    EXPECT_NE(std::find(firsts.begin(), firsts.end(), first), firsts.end()) << first;
  }
}

TEST_F(RunFileTest, BytesOfASmallFile) {
  // "ab" and "ac" differ in the second prefix byte only: it alone is kept.
  const std::string bytes = write({{"ab,1", "ab"}, {"ac", "ac"}});
  const KeyCodec::Prefix base = keys_for("ab").prefix;
  std::string head(28, '\0');
  std::memcpy(head.data(), &base.high, 8);
  std::memcpy(head.data() + 8, &base.middle, 8);
  std::memcpy(head.data() + 16, &base.low, 8);
  head[24] = 0x02;  // the mask: byte 1
  head.append(kOwner.job.begin(), kOwner.job.end());
  head += le64(7);
  EXPECT_EQ(bytes, block(head) + block(std::string("b\x08"
                                                   "ab,1"
                                                   "c\x04"
                                                   "ac")));
}

// The file of the damage cases: a head block at 0, then one block of records
// at 64 (payload at 76, 130 bytes): "alpha" at 76 (24 prefix bytes, as every
// prefix byte varies, its length and text), "long" at 106 with its keys (38
// bytes: their length word and 30 bytes), "charlie" at 174.
class RunFileDamageTest : public RunFileTest {
 protected:
  RunFileDamageTest() {
    bytes_ = write({{"alpha", "alpha"}, {"long", std::string(30, 'k')}, {"charlie", "charlie"}});
  }
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kPayload = kBlock + 12;
  static constexpr std::size_t kSecond = kPayload + 30;
  static constexpr std::size_t kSecondKeys = kSecond + 24 + 1 + 4 + 1;  // after their length

  // Recomputes the records block's checksum, as a damage that a checksum
  // cannot see would leave it.
  static std::string reseal(std::string bytes) {
    const std::string payload = bytes.substr(kPayload);
    return bytes.substr(0, kBlock) + block(payload);
  }
  std::string bytes_;
};

TEST_F(RunFileDamageTest, EveryDamageFailsWithWhereItIs) {
  ASSERT_EQ(read(bytes_, bytes_.size()).texts,
            (std::vector<std::string>{"alpha", "long", "charlie"}));
  const auto flip = [this](std::size_t at) {
    std::string bytes = bytes_;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  const auto set = [this](std::size_t at, unsigned char value) {
    std::string bytes = bytes_;
    bytes[at] = static_cast<char>(value);
    return bytes;
  };
  const std::string head = bytes_.substr(12, 52);
  // The head changed at `at`, behind a valid checksum.
  const auto with_head = [&](std::size_t at, char value) {
    std::string changed = head;
    changed[at] = value;
    return block(changed) + bytes_.substr(kBlock);
  };
  const std::string wide_mask = with_head(27, 0x01);  // a mask bit past the prefix's 24 bytes
  const auto set_length = [this](std::size_t at, std::uint64_t length) {
    return bytes_.substr(0, at) + le64(length) + bytes_.substr(at + 8);
  };
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"head length 2^31", set_length(0, std::uint64_t{1} << 31),
       "damaged block at byte 0 (length)"},
      {"block length 2^31", set_length(kBlock, std::uint64_t{1} << 31),
       "damaged block at byte 64 (length)"},
      {"block length that wraps", set_length(kBlock, ~std::uint64_t{0} - 11),
       "damaged block at byte 64 (length)"},
      {"block length one past the file", set_length(kBlock, bytes_.size() - kPayload + 1),
       "damaged block at byte 64 (length)"},
      {"block length one short", set_length(kBlock, bytes_.size() - kPayload - 1),
       "damaged block at byte 64 (checksum)"},
      {"head's base prefix", flip(12), "damaged block at byte 0 (checksum)"},
      {"head's mask", flip(12 + 25), "damaged block at byte 0 (checksum)"},
      {"a checksum byte", flip(kBlock + 9), "damaged block at byte 64 (checksum)"},
      {"a prefix byte", flip(kPayload + 3), "damaged block at byte 64 (checksum)"},
      {"a text length", flip(kPayload + 24), "damaged block at byte 64 (checksum)"},
      {"a text byte", flip(kPayload + 26), "damaged block at byte 64 (checksum)"},
      {"a key length", flip(kSecondKeys - 1), "damaged block at byte 64 (checksum)"},
      {"a key byte", flip(kSecondKeys + 10), "damaged block at byte 64 (checksum)"},
      {"cut short", bytes_.substr(0, bytes_.size() - 1),
       "the file ends at byte " + std::to_string(bytes_.size() - 1) + ", " +
           std::to_string(bytes_.size()) + " were written"},
      {"a byte more", bytes_ + "x",
       "the file holds more than the " + std::to_string(bytes_.size()) + " bytes written"},
      // Damage behind a valid checksum: every length is still bounded.
      {"head of another length", block(head.substr(0, 51)) + bytes_.substr(kBlock),
       "damaged head at byte 0 (length)"},
      {"head's mask too wide", wide_mask, "damaged head at byte 0 (mask)"},
      // A sound file, but another's: its head names another job or number.
      {"another job's file", with_head(28 + 15, 17), "the head at byte 0 names another job"},
      {"another file of the job", with_head(28 + 16, 8),
       "the head at byte 0 names file 8 of this job"},
      {"text length past the block", reseal(set(kPayload + 24, 0xFF)),
       "damaged record at byte 76 (length)"},
      // The next record's first byte read as a key length of 107.
      {"keys bit set", reseal(set(kPayload + 24, 11)), "damaged record at byte 76 (length)"},
      // The key length and keys read as a record whose text runs past the block.
      {"keys bit cleared", reseal(set(kSecond + 24, 8)), "damaged record at byte 135 (length)"},
      {"key length past the block", reseal(set(kSecondKeys - 1, 0x7F)),
       "damaged record at byte 106 (length)"},
      {"keys of another prefix", reseal(flip(kSecondKeys + 20)),
       "damaged record at byte 106 (keys)"},
      {"keys not a whole encoding", reseal(flip(kSecondKeys)), "damaged record at byte 106 (keys)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.bytes, bytes_.size()).error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace kelvorin
