// The records of one batch in memory: texts packed into large chunks (no
// allocation per record), one table entry per record with a 24-byte prefix
// of its keys, and the table sorted by the keys with input order breaking
// ties. The encoded keys are kept only for records whose prefix does not hold
// them whole. The chunks are kept across batches: memory used a moment ago is
// much cheaper than fresh.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/text_file.h"
#include "sort/huge_pages.h"
#include "sort/key_codec.h"
#include "sort/prefix_sort.h"

namespace kelvorin {

class RunBuffer {
 public:
  RunBuffer(std::size_t memory_budget, std::int64_t max_records);

  // Budget bytes a record takes at most: its text, its encoded keys, its
  // entry and the entry's room while sorting.
  static std::size_t cost(std::size_t text_size, std::size_t key_size);

  // Whether a record of that cost still belongs in this batch: it holds fewer
  // than max_records and the cost stays within the budget. An empty batch
  // takes any record, so a batch always holds at least one.
  bool has_room(std::size_t record_cost) const;

  // Stores the record with the encoding of the record codec split last.
  // Throws std::bad_alloc when memory runs out; the batch is unchanged then.
  void add(std::string_view record, const KeyCodec& codec);

  // Orders the records by the keys; records with equal keys keep the order
  // in which they were added. `scratch` is room the sort needs, kept by the
  // caller for the next batch (one sort at a time may use it).
  using SortScratch = std::vector<PrefixEntry, HugePageAllocator<PrefixEntry>>;
  void sort(const KeyCodec& codec, SortScratch& scratch);
  void sort(const KeyCodec& codec) {
    SortScratch scratch;
    sort(codec, scratch);
  }

  enum class WriteStatus { kWritten, kFailed, kStopped };
  // Writes the records in their order; looks at `stop` every few thousand.
  WriteStatus write_to(TextWriter& writer, const std::atomic<bool>* stop) const;

  // Forgets every record; the chunks stay for the next batch.
  void clear();
  // Forgets every record and gives all memory back.
  void release();

  // The text of record i in the batch's current order.
  std::string_view record(std::int64_t i) const {
    return text_of(entries_[static_cast<std::size_t>(i)].block);
  }

  std::int64_t size() const { return static_cast<std::int64_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  std::size_t used_bytes() const { return used_; }

 private:
  // key: the prefix; block: text length (8 bytes), text, and the encoded
  // keys when the prefix is not complete.
  using Entry = PrefixEntry;

  char* allocate(std::size_t bytes);
  static std::string_view text_of(const char* block);
  static const char* keys_of(const char* block);
  static bool keys_kept(const char* block);

  std::size_t budget_;
  std::size_t max_records_;
  std::size_t used_ = 0;
  bool all_complete_ = true;  // every prefix holds its keys whole
  std::string keys_;          // the record's encoded keys, before they are stored
  std::vector<Entry, HugePageAllocator<Entry>> entries_;
  struct FreeChunk {
    void operator()(char* chunk) const;
  };
  std::vector<std::unique_ptr<char, FreeChunk>> chunks_;
  std::vector<std::size_t> chunk_sizes_;
  std::size_t chunk_in_use_ = 0;  // chunks_[0, chunk_in_use_) hold records
  char* chunk_next_ = nullptr;
  std::size_t chunk_left_ = 0;
};

}  // namespace kelvorin
