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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/files/text_file.h"
#include "records/record_sink.h"
#include "records/task_pool.h"
#include "sort/huge_pages.h"
#include "sort/key_codec.h"
#include "sort/prefix_sort.h"
#include "sort/run_file.h"

namespace kelvorin {

class RunBuffer {
 public:
  RunBuffer(std::size_t memory_budget, std::int64_t max_records);

  // The keys of one record as a batch stores them: their prefix, whether it
  // holds them whole, and when it does not, their encoding.
  struct Keys {
    std::string encoded;  // empty when the prefix is complete
    KeyCodec::Prefix prefix;
    bool complete = false;
    // Bytes the batch keeps of the encoding: none when the prefix holds it.
    std::size_t kept() const { return complete ? 0 : encoded.size(); }
  };
  // Fills `keys` for the record the codec split last: its prefix, and its
  // encoding only when the prefix does not hold the keys whole.
  static void encode(const KeyCodec& codec, Keys& keys);

  // Budget bytes a record takes: its text, the keys it keeps (kept()), its
  // entry and the entry's room while sorting.
  static std::size_t cost(std::size_t text_size, std::size_t kept_key_size);
  // Bytes a record takes in the chunks besides its length: its text and the
  // keys it keeps with their length.
  static std::size_t stored_bytes(std::size_t text_size, std::size_t kept_key_size);

  // Whether a record of that cost still belongs in this batch: it holds fewer
  // than max_records and the cost stays within the budget. An empty batch
  // takes any record, so a batch always holds at least one.
  bool has_room(std::size_t record_cost) const;

  // Stores the record with its keys. Throws std::bad_alloc when memory runs
  // out; the batch is unchanged then.
  void add(std::string_view record, const Keys& keys);
  // The same for the record the codec split last.
  void add(std::string_view record, const KeyCodec& codec);

  // Blocks built off the reading thread (sort/input_chunk.h) in the form
  // add() stores a record: block_size() bytes each, written by write_block(),
  // with kBlockSlack bytes readable after the last (sort/block_slabs.h). The
  // batch holds such memory from adopt() until clear() or release(), and
  // add_block() stores a record of it as add() would, with no copy.
  using BlockMemory = std::shared_ptr<char>;
  static constexpr std::size_t kBlockSlack = 64;
  static std::size_t block_size(std::size_t text_size, std::size_t kept_key_size);
  static void write_block(char* at, std::string_view record, std::string_view kept_keys);
  // The batch's generation: it changes with every clear() and release(), so
  // that memory adopted before is known to be gone.
  std::uint64_t generation() const { return generation_; }
  void adopt(BlockMemory memory);  // throws std::bad_alloc; memory is freed then
  // Throws std::bad_alloc when the table cannot grow; the batch is unchanged then.
  // Whether `records` more of a total cost() of `costs` go in with no
  // has_room() refusing one (a batch may still take them one by one when not).
  bool has_room_for(std::size_t records, std::size_t costs) const {
    return entries_.size() + records <= max_records_ && used_ + costs <= budget_;
  }
  // add_block() of every entry's block, in order, with their costs summed and
  // whether every prefix holds its keys whole. Throws std::bad_alloc when the
  // table cannot grow; the batch is unchanged then.
  void add_blocks(std::span<const PrefixEntry> entries, bool all_complete, std::size_t costs);
  // `record_cost` is cost() of the block's text and kept keys.
  void add_block(const char* block, const KeyCodec::Prefix& prefix, bool complete,
                 std::size_t record_cost);

  // Orders the records by the keys; records with equal keys keep the order
  // in which they were added. `scratch` is room the sort needs, kept by the
  // caller for the next batch (one sort at a time may use it).
  using SortScratch = std::vector<PrefixEntry, HugePageAllocator<PrefixEntry>>;
  void sort(SortScratch& scratch);
  void sort() {
    SortScratch scratch;
    sort(scratch);
  }
  // The same sort in two steps, its prefix part shared with any thread that
  // calls job.help() between them. start_sort throws std::bad_alloc when the
  // scratch cannot grow; the batch is unchanged then.
  void start_sort(SortScratch& scratch, SharedPrefixSort& job);
  void finish_sort(SharedPrefixSort& job);

  enum class WriteStatus { kWritten, kFailed, kStopped };
  // Writes the records in their order, as text lines or in the work-file
  // format with `owner` in its head; looks at `stop` every few thousand.
  // `bytes`, when given, receives the size of a work file written (its
  // reader is told it), `index` its blocks, of at most `block_bytes` (0: the
  // format's own size).
  // With a pool, a large batch's work file is put together in parts on its
  // workers and written here in order (the same records, in blocks that
  // end where the parts do). Throws std::bad_alloc when memory runs out.
  WriteStatus write_to(TextWriter& writer, const std::atomic<bool>* stop,
                       RunFormat format = RunFormat::kText, std::uint64_t* bytes = nullptr,
                       const RunFileOwner& owner = {}, RunIndex* index = nullptr,
                       std::size_t block_bytes = 0, TaskPool* pool = nullptr) const;

  // Hands the records in their order to `sink` in blocks (RecordBlocks);
  // looks at `stop` every few thousand. kWritten or kStopped.
  WriteStatus hand_to(RecordSink& sink, const std::atomic<bool>* stop) const;

  // Which prefix bytes the batch's records do not all share.
  PrefixBytes prefix_bytes() const;

  // Changes the records a batch holds at most (at least 1), from the next
  // record on.
  void set_max_records(std::int64_t max_records);

  // Takes now, without touching it, the memory a full batch of records of
  // about `record_bytes` stored bytes (stored_bytes()) each will fill (within the budget; at most
  // `most_records` of them when not 0), and returns the parts no record uses
  // yet, from `margin` bytes past where records are being added: for another
  // thread to populate() before the reader gets there. Throws std::bad_alloc
  // when the memory cannot be had.
  // With `text_too` false only the table's memory is taken (records that
  // come in adopted blocks need no chunks).
  std::vector<std::span<char>> reserve_ahead(std::size_t record_bytes, std::size_t margin,
                                             std::size_t most_records = 0, bool text_too = true);
  // Takes, without touching it, room in `scratch` for sorting as many
  // records as the table has room for (at most `most_records` when not 0),
  // and returns the part not yet in use: for another thread to populate()
  // before the first sort. Throws std::bad_alloc when the memory cannot be had.
  std::span<char> reserve_sort_room(SortScratch& scratch, std::size_t most_records = 0) const;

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
  // key: the prefix; block: text length (8 bytes, the top bit set when keys
  // follow), when the prefix is not complete the keys' length (8 bytes) and
  // the keys' form, then the text.
  using Entry = PrefixEntry;

  char* allocate(std::size_t bytes);
  // How the sort finds the forms of records whose prefix does not hold them.
  FormOf form_of() const;
  static std::string_view text_of(const char* block);
  // The encoded keys, when the block keeps them; else empty.
  static std::string_view keys_of(const char* block);
  static bool keys_kept(const char* block);
  // each(text without its line feed, entry) for entries [begin, end), in
  // order, fetching ahead; false when each() failed or `stop` was seen.
  template <typename Each>
  bool each_record(std::size_t begin, std::size_t end, const std::atomic<bool>* stop,
                   bool& was_stopped, const Each& each) const;
  // Room in the table for `more` entries, the whole batch's at the first.
  void make_room(std::size_t more);
  // Entries [begin, end) through `records`; false when it failed.
  bool write_records(RunFileWriter& records, std::size_t begin, std::size_t end,
                     const std::atomic<bool>* stop, bool& stopped) const;
  WriteStatus write_in_parts(RunFileWriter& records, const std::atomic<bool>* stop,
                             const PrefixBytes& prefix, bool indexed, std::size_t block_bytes,
                             TaskPool& pool) const;

  std::size_t budget_;
  std::size_t max_records_;
  std::size_t used_ = 0;
  bool all_complete_ = true;  // every prefix holds its keys whole
  Keys keys_;                 // for add(record, codec)
  std::vector<Entry, HugePageAllocator<Entry>> entries_;
  struct FreeChunk {
    void operator()(char* chunk) const;
  };
  std::vector<std::unique_ptr<char, FreeChunk>> chunks_;
  std::vector<BlockMemory> adopted_;
  std::uint64_t generation_ = 0;
  std::vector<std::size_t> chunk_sizes_;
  std::size_t chunk_in_use_ = 0;  // chunks_[0, chunk_in_use_) hold records
  char* chunk_next_ = nullptr;
  std::size_t chunk_left_ = 0;
};

}  // namespace kelvorin
