// Lines read in a row and keyed together off the reading thread. The reader
// hands over whole lines as the input gives them, a block at a time, and by
// RFC 4180 only whole records (it keeps their quotes' state, Rfc4180Cutter);
// a task of the pool cuts them into records as the one-thread reading does
// (blanks removed; by RFC 4180 lines joined inside quotes and the CR of a
// record's CR LF dropped; a last line feed added where the input's last
// line lacks one), cuts each to the fields the sorted output keeps, counts
// its fields and encodes its keys. The reader then stores the records in
// their order, exactly as it would have stored each one after keying it
// itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/keys/key_table.h"
#include "records/task_pool.h"
#include "records/text/csv_dialect.h"
#include "records/text/field_projection.h"
#include "records/text/rfc4180.h"
#include "sort/block_slabs.h"
#include "sort/key_codec.h"
#include "sort/run_buffer.h"

namespace kelvorin {

// The record that begins at text[begin] as the one-thread reading gives it:
// to its line feed (by RFC 4180 the line feed that ends it, when `rfc4180`
// is given), with its blanks removed (not by RFC 4180), the CR of a
// record's CR LF dropped (by RFC 4180 only) and a line feed added where the
// text ends without one. `record` is a view into `text`, or into `changed`
// when a byte was changed (`as_read` false); `end` is where the next begins.
struct CutRecord {
  std::string_view record;
  std::size_t end = 0;
  std::int64_t lines = 1;  // physical lines
  bool as_read = true;
};
CutRecord next_record(std::string_view text, std::size_t begin, const Rfc4180Cutter* rfc4180,
                      std::string& changed);

class InputChunk {
 public:
  // Lines gathered until the chunk holds this many bytes.
  static constexpr std::size_t kMostBytes = std::size_t{256} << 10;

  // `cut` gives the fields the stored records may keep
  // (records/text/field_projection.h); nullptr keeps them whole. The keys, the
  // selection and the pool must outlive the chunk.
  InputChunk(const KeyTable& keys, const CsvDialect& dialect, const FieldSelection* cut,
             TaskPool* pool);

  // The reader's side, while no task runs: empties the chunk; adds `count`
  // whole lines (each ends in a line feed but the input's very last one),
  // with the input's bytes consumed once they were read; tells when the
  // chunk is full.
  void clear();
  void add(std::string_view lines, std::int64_t count, std::uint64_t consumed);
  bool full() const { return text_.size() >= kMostBytes; }
  bool empty() const { return text_.empty(); }
  // The lines added so far.
  std::string_view text() const { return text_; }
  // The input line of the chunk's first record.
  void set_first_line(std::int64_t line) { first_line_ = line; }
  std::int64_t first_line() const { return first_line_; }
  // Keeps the lines before byte `at`, where a record begins; move_tail hands
  // the rest to `next`, which is empty, with the line they begin in.
  void truncate(std::size_t at);
  void move_tail(std::size_t at, InputChunk& next);

  // Keys the records on the pool (here when it has no workers), cut to the
  // selection with `cut`. Keying stops after the first record with fewer
  // than `needed` fields: the reader fails there.
  void key(bool cut, int needed);
  void wait() { task_.wait(); }

  // What keying found, once wait() returned: records [0, size()), and
  // whether memory ran out after them.
  std::size_t size() const { return records_.size(); }
  bool out_of_memory() const { return out_of_memory_; }
  std::size_t read_size(std::size_t i) const { return records_[i].read_size; }
  std::string_view stored_text(std::size_t i) const;
  std::string_view encoded_keys(std::size_t i) const;  // empty when the prefix holds them
  const KeyCodec::Prefix& prefix(std::size_t i) const { return records_[i].prefix; }
  bool complete(std::size_t i) const { return records_[i].complete; }
  int field_count(std::size_t i) const { return records_[i].fields; }
  // The input line the record begins in.
  std::int64_t line(std::size_t i) const { return first_line_ + records_[i].line; }
  // The records stored as a batch stores them (RunBuffer::write_block), in
  // memory a batch may adopt; none when memory ran out. take_blocks() hands
  // the memory over: block() stays valid while its new owner keeps it.
  bool has_blocks() const { return blocks_ != nullptr; }
  const char* block(std::size_t i) const { return blocks_raw_ + records_[i].block; }
  RunBuffer::BlockMemory take_blocks() { return std::move(blocks_); }
  // With blocks and every record keyed whole: their table entries in order,
  // and the sums a batch and the reader weigh them by (RunBuffer::cost(), the
  // input's bytes, the stored texts, RunBuffer::stored_bytes()).
  struct Sums {
    std::size_t costs = 0;
    std::uint64_t read = 0;
    std::uint64_t stored = 0;
    std::uint64_t held = 0;
    bool all_complete = true;
  };
  bool whole() const { return whole_; }
  std::span<const PrefixEntry> entries() const { return entries_; }
  const Sums& sums() const { return sums_; }
  // Where the blocks go: slabs shared with the batches; nullptr (the
  // default) stores no blocks.
  void set_slabs(std::shared_ptr<BlockSlabs> slabs) { slabs_ = std::move(slabs); }
  // The input's bytes consumed once the record was read, as the reader
  // counts them line by line.
  std::uint64_t consumed(std::size_t i) const {
    return added_[records_[i].added].consumed - records_[i].held_back;
  }

 private:
  void key_all(bool cut, int needed);
  // Where a record's stored text is: in the lines as read, or in changed_.
  // Offsets within a chunk fit 32 bits: a chunk holds less than 4 GiB.
  struct Keyed {
    KeyCodec::Prefix prefix;
    std::uint32_t text_begin = 0;
    std::uint32_t text_end = 0;
    std::uint32_t keys_begin = 0;
    std::uint32_t keys_end = 0;
    std::uint32_t read_size = 0;
    std::uint32_t held_back = 0;  // bytes of the lines added after it, up to its block's end
    std::uint32_t added = 0;      // the block of lines it ends in
    std::uint32_t block = 0;      // where its stored block begins
    std::uint32_t line = 0;       // the chunk's lines before it
    int fields = 0;
    bool changed = false;
    bool complete = true;
  };
  struct Added {
    std::size_t end;  // of the lines in text_
    std::uint64_t consumed;
  };
  KeyCodec codec_;
  std::optional<Rfc4180Cutter> rfc4180_;  // where records end, by RFC 4180
  std::optional<FieldProjection> projection_;
  std::string text_;  // the lines as read, one after the other
  std::vector<Added> added_;
  std::string changed_;  // records stripped, completed or cut
  std::string keys_;     // the encoded keys that prefixes do not hold
  std::string line_;     // the record being keyed, when it changes
  std::string projected_;
  RunBuffer::Keys record_keys_;
  std::vector<Keyed> records_;
  std::vector<PrefixEntry> entries_;
  Sums sums_;
  bool whole_ = false;
  std::shared_ptr<BlockSlabs> slabs_;
  RunBuffer::BlockMemory blocks_;     // once the blocks are written
  const char* blocks_raw_ = nullptr;  // where they begin, still after take_blocks()
  std::int64_t first_line_ = 0;
  std::int64_t lines_ = 0;  // in text_
  bool out_of_memory_ = false;
  // Last: its end waits for the task before anything it uses goes.
  TaskGroup task_;
};

}  // namespace kelvorin
