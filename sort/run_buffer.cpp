#include "sort/run_buffer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

namespace kelvorin {
namespace {

// Chunks of 4 MiB, in huge pages: a run's first touch of fresh memory then
// costs a fraction of the faults.
constexpr std::size_t kChunkSize = std::size_t{4} << 20;
// Bytes kept free at a chunk's end: writing a batch fetches the first 64
// bytes of each block ahead, past the end of a short one.
constexpr std::size_t kFetchSlack = 64;
// Records of a batch's work file put together by one task (write_in_parts).
constexpr std::size_t kPartRecords = std::size_t{1} << 13;
constexpr std::size_t kLengthSize = sizeof(std::uint64_t);
// Set in a block's length word when the keys' form comes before the text.
constexpr std::uint64_t kKeysKept = std::uint64_t{1} << 63;
constexpr std::size_t kStopCheckInterval = 4096;

bool stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

}  // namespace

void RunBuffer::FreeChunk::operator()(char* chunk) const {
  free_huge(chunk);
}

RunBuffer::RunBuffer(std::size_t memory_budget, std::int64_t max_records)
    : budget_(memory_budget),
      max_records_(static_cast<std::size_t>(std::max<std::int64_t>(max_records, 1))) {}

void RunBuffer::encode(const KeyCodec& codec, Keys& keys) {
  const std::size_t size = codec.encoded_size();
  if (size <= KeyCodec::kPrefixBytes) {
    // The prefix decides alone: the form needs no room of its own, and the
    // zeros after it are the prefix's own.
    char form[KeyCodec::kPrefixBytes] = {};
    codec.encode(form);
    keys.prefix = KeyCodec::prefix({form, KeyCodec::kPrefixBytes});
    keys.complete = true;
    keys.encoded.clear();
    return;
  }
  keys.encoded.resize(size);
  codec.encode(keys.encoded.data());
  keys.prefix = KeyCodec::prefix(keys.encoded);
  keys.complete = false;
}

std::size_t RunBuffer::stored_bytes(std::size_t text_size, std::size_t kept_key_size) {
  return text_size + (kept_key_size > 0 ? kLengthSize + kept_key_size : 0);
}

std::size_t RunBuffer::cost(std::size_t text_size, std::size_t kept_key_size) {
  return kLengthSize + stored_bytes(text_size, kept_key_size) + 2 * sizeof(Entry);
}

bool RunBuffer::has_room(std::size_t record_cost) const {
  if (entries_.empty()) return true;
  return entries_.size() < max_records_ && used_ + record_cost <= budget_;
}

char* RunBuffer::allocate(std::size_t bytes) {
  if (bytes > chunk_left_) {
    // The next kept chunk when it is large enough, else a new one; a record
    // larger than a chunk gets a chunk of its own size.
    while (chunk_in_use_ < chunks_.size() && chunk_sizes_[chunk_in_use_] < bytes + kFetchSlack) {
      ++chunk_in_use_;  // too small for this record: skipped in this batch
    }
    if (chunk_in_use_ == chunks_.size()) {
      const std::size_t size = std::max(bytes + kFetchSlack, kChunkSize);
      chunks_.reserve(chunks_.size() + 1);
      chunk_sizes_.reserve(chunk_sizes_.size() + 1);
      chunks_.emplace_back(static_cast<char*>(allocate_huge(size)));
      chunk_sizes_.push_back(size);
    }
    chunk_next_ = chunks_[chunk_in_use_].get();
    chunk_left_ = chunk_sizes_[chunk_in_use_] - kFetchSlack;
    ++chunk_in_use_;
  }
  char* block = chunk_next_;
  chunk_next_ += bytes;
  chunk_left_ -= bytes;
  return block;
}

void RunBuffer::add(std::string_view record, const KeyCodec& codec) {
  encode(codec, keys_);
  add(record, keys_);
}

void RunBuffer::add(std::string_view record, const Keys& keys) {
  // Growing the table first: if that throws, no chunk space is taken.
  make_room(1);
  const std::size_t key_size = keys.kept();
  char* block = allocate(block_size(record.size(), key_size));
  write_block(block, record, std::string_view(keys.encoded).substr(0, key_size));
  all_complete_ = all_complete_ && keys.complete;
  entries_.push_back(Entry{{keys.prefix.high, keys.prefix.middle, keys.prefix.low}, block});
  used_ += cost(record.size(), key_size);
}

std::size_t RunBuffer::block_size(std::size_t text_size, std::size_t kept_key_size) {
  return kLengthSize + stored_bytes(text_size, kept_key_size);
}

void RunBuffer::write_block(char* at, std::string_view record, std::string_view kept_keys) {
  // The keys before the text: the sort reads them where the block starts.
  const std::size_t kept = stored_bytes(0, kept_keys.size());
  const std::uint64_t length = record.size() | (kept > 0 ? kKeysKept : 0);
  std::memcpy(at, &length, kLengthSize);
  if (kept > 0) {
    const std::uint64_t keys_length = kept_keys.size();
    std::memcpy(at + kLengthSize, &keys_length, kLengthSize);
    std::copy_n(kept_keys.data(), kept_keys.size(), at + 2 * kLengthSize);
  }
  if (!record.empty()) std::memcpy(at + kLengthSize + kept, record.data(), record.size());
}

void RunBuffer::adopt(BlockMemory memory) {
  // Chunks stored one after the other often share a slab.
  if (adopted_.empty() || adopted_.back() != memory) adopted_.push_back(std::move(memory));
}

void RunBuffer::make_room(std::size_t more) {
  if (entries_.capacity() - entries_.size() >= more) return;
  // The whole table at once: pages not yet touched cost nothing, copies do.
  const std::size_t grown =
      entries_.empty() ? max_records_ : std::min(entries_.size() * 2, max_records_);
  entries_.reserve(std::max(entries_.size() + more, grown));
}

void RunBuffer::add_blocks(std::span<const PrefixEntry> entries, bool all_complete,
                           std::size_t costs) {
  make_room(entries.size());
  entries_.insert(entries_.end(), entries.begin(), entries.end());
  all_complete_ = all_complete_ && all_complete;
  used_ += costs;
}

void RunBuffer::add_block(const char* block, const KeyCodec::Prefix& prefix, bool complete,
                          std::size_t record_cost) {
  make_room(1);
  all_complete_ = all_complete_ && complete;
  entries_.push_back(Entry{{prefix.high, prefix.middle, prefix.low}, block});
  // Not read from the block: another thread wrote it, and the sort reads it soon enough.
  used_ += record_cost;
}

std::string_view RunBuffer::text_of(const char* block) {
  std::uint64_t length;
  std::memcpy(&length, block, kLengthSize);
  const char* text = block + kLengthSize;
  if ((length & kKeysKept) != 0) {
    std::uint64_t keys_length;
    std::memcpy(&keys_length, text, kLengthSize);
    text += kLengthSize + keys_length;
  }
  return {text, static_cast<std::size_t>(length & ~kKeysKept)};
}

bool RunBuffer::keys_kept(const char* block) {
  std::uint64_t length;
  std::memcpy(&length, block, kLengthSize);
  return (length & kKeysKept) != 0;
}

std::string_view RunBuffer::keys_of(const char* block) {
  if (!keys_kept(block)) return {};
  std::uint64_t length;
  std::memcpy(&length, block + kLengthSize, kLengthSize);
  return {block + 2 * kLengthSize, static_cast<std::size_t>(length)};
}

void RunBuffer::sort(SortScratch& scratch) {
  stable_prefix_sort(entries_, scratch, form_of());
}

void RunBuffer::start_sort(SortScratch& scratch, SharedPrefixSort& job) {
  if (scratch.size() < entries_.size()) scratch.resize(entries_.size());
  job.start(entries_, scratch.data(), form_of());
}

void RunBuffer::finish_sort(SharedPrefixSort& job) {
  job.help();
  job.wait();
}

FormOf RunBuffer::form_of() const {
  // Equal prefixes that do not hold the keys whole are ordered by the kept forms.
  return all_complete_ ? nullptr : &keys_of;
}

PrefixBytes RunBuffer::prefix_bytes() const {
  PrefixBytes bytes;
  for (const Entry& entry : entries_) bytes.add({entry.key[0], entry.key[1], entry.key[2]});
  return bytes;
}

RunBuffer::WriteStatus RunBuffer::hand_to(RecordSink& sink, const std::atomic<bool>* stop) const {
  RecordBlocks blocks(sink);
  bool was_stopped = false;
  (void)each_record(0, entries_.size(), stop, was_stopped,
                    [&blocks](std::string_view text, const Entry&) {
                      blocks.add(text);
                      return true;
                    });
  if (was_stopped) return WriteStatus::kStopped;
  blocks.flush();
  return WriteStatus::kWritten;
}

RunBuffer::WriteStatus RunBuffer::write_to(TextWriter& writer, const std::atomic<bool>* stop,
                                           RunFormat format, std::uint64_t* bytes,
                                           const RunFileOwner& owner, RunIndex* index,
                                           std::size_t block_bytes, TaskPool* pool) const {
  bool was_stopped = false;
  if (format == RunFormat::kText) {
    if (each_record(
            0, entries_.size(), stop, was_stopped,
            [&writer](std::string_view text, const Entry&) { return writer.write_line(text); })) {
      return WriteStatus::kWritten;
    }
    return was_stopped ? WriteStatus::kStopped : WriteStatus::kFailed;
  }
  const PrefixBytes prefix = prefix_bytes();
  RunFileWriter records(writer, prefix, owner, index, block_bytes);
  WriteStatus status = WriteStatus::kWritten;
  if (pool != nullptr && pool->workers() > 1 && entries_.size() >= 2 * kPartRecords) {
    status = write_in_parts(records, stop, prefix, index != nullptr, block_bytes, *pool);
  } else if (!write_records(records, 0, entries_.size(), stop, was_stopped)) {
    status = was_stopped ? WriteStatus::kStopped : WriteStatus::kFailed;
  }
  if (status != WriteStatus::kWritten) return status;
  if (!records.finish()) return WriteStatus::kFailed;
  if (bytes != nullptr) *bytes = records.bytes();
  return WriteStatus::kWritten;
}

template <typename Each>
bool RunBuffer::each_record(std::size_t begin, std::size_t end, const std::atomic<bool>* stop,
                            bool& was_stopped, const Each& each) const {
  // The blocks are read in sorted order, from all over the chunks: fetch a
  // few ahead. Every record ends in its one line feed, which is not handed on.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = begin; i < end; ++i) {
    if ((i - begin) % kStopCheckInterval == 0 && stopped(stop)) {
      was_stopped = true;
      return false;
    }
    if (i + kAhead < end) {
      // Both cache lines a short record's block may touch (see kFetchSlack).
      __builtin_prefetch(entries_[i + kAhead].block);
      __builtin_prefetch(entries_[i + kAhead].block + kFetchSlack - 1);
      // Kept keys come before the text and push it further.
      if (!all_complete_) __builtin_prefetch(entries_[i + kAhead].block + 2 * kFetchSlack - 1);
    }
    std::string_view text = text_of(entries_[i].block);
    text.remove_suffix(1);
    if (!each(text, entries_[i])) return false;
  }
  return true;
}

bool RunBuffer::write_records(RunFileWriter& records, std::size_t begin, std::size_t end,
                              const std::atomic<bool>* stop, bool& was_stopped) const {
  return each_record(
      begin, end, stop, was_stopped, [&records](std::string_view text, const Entry& entry) {
        return records.write(
            RunRecord{{entry.key[0], entry.key[1], entry.key[2]}, text, keys_of(entry.block)});
      });
}

RunBuffer::WriteStatus RunBuffer::write_in_parts(RunFileWriter& records,
                                                 const std::atomic<bool>* stop,
                                                 const PrefixBytes& prefix, bool indexed,
                                                 std::size_t block_bytes, TaskPool& pool) const {
  // A part and its task; the task, declared last, is waited for before the
  // part goes, so parts in flight on any early return end safely.
  struct Part {
    std::string bytes;
    RunIndex index;
    std::int64_t records = 0;
    bool stopped = false;
    bool failed = false;  // not stopped: a part in memory does not fail otherwise
    bool out_of_memory = false;
    std::unique_ptr<TaskGroup> task;
  };
  const std::size_t n = entries_.size();
  const std::size_t parts = (n + kPartRecords - 1) / kPartRecords;
  // Enough to keep every worker busy; each holds its part's bytes.
  const std::size_t most_in_flight = pool.workers() + 1;
  std::deque<std::unique_ptr<Part>> in_flight;
  // Memory a part used a moment ago is much cheaper than fresh.
  std::vector<std::string> spare;
  std::size_t next = 0;
  while (next < parts || !in_flight.empty()) {
    while (next < parts && in_flight.size() < most_in_flight) {
      auto part = std::make_unique<Part>();
      Part* p = part.get();
      if (!spare.empty()) {
        p->bytes = std::move(spare.back());
        p->bytes.clear();
        spare.pop_back();
      }
      const std::size_t begin = next * kPartRecords;
      const std::size_t end = std::min(n, begin + kPartRecords);
      p->records = static_cast<std::int64_t>(end - begin);
      p->task = std::make_unique<TaskGroup>(&pool);
      p->task->run([this, p, begin, end, stop, &prefix, indexed, block_bytes] {
        try {
          RunFileWriter writer(p->bytes, prefix, indexed ? &p->index : nullptr, block_bytes);
          p->failed = !(write_records(writer, begin, end, stop, p->stopped) && writer.finish()) &&
                      !p->stopped;
        } catch (const std::bad_alloc&) {
          p->out_of_memory = true;
        }
      });
      in_flight.push_back(std::move(part));
      ++next;
    }
    Part& part = *in_flight.front();
    part.task->wait();
    if (part.out_of_memory) throw std::bad_alloc();
    if (part.stopped) return WriteStatus::kStopped;
    if (part.failed) return WriteStatus::kFailed;
    if (!records.append(part.bytes, part.index, part.records)) return WriteStatus::kFailed;
    spare.push_back(std::move(part.bytes));
    in_flight.pop_front();
  }
  return WriteStatus::kWritten;
}

void RunBuffer::set_max_records(std::int64_t max_records) {
  max_records_ = static_cast<std::size_t>(std::max<std::int64_t>(max_records, 1));
}

std::vector<std::span<char>> RunBuffer::reserve_ahead(std::size_t record_bytes, std::size_t margin,
                                                      std::size_t most_records, bool text_too) {
  // As many records as the batch takes: its limit, or what the budget holds.
  std::size_t records = std::min(max_records_, budget_ / cost(record_bytes, 0));
  if (most_records > 0) records = std::min(records, most_records);
  if (entries_.capacity() < records) entries_.reserve(records);
  const std::size_t text = text_too ? records * (kLengthSize + record_bytes) : 0;
  std::size_t held = 0;
  for (const std::size_t size : chunk_sizes_) held += size;
  for (; held < text; held += kChunkSize) {
    chunks_.reserve(chunks_.size() + 1);
    chunk_sizes_.reserve(chunk_sizes_.size() + 1);
    chunks_.emplace_back(static_cast<char*>(allocate_huge(kChunkSize)));
    chunk_sizes_.push_back(kChunkSize);
  }
  std::vector<std::span<char>> unused;
  const std::size_t table_used = entries_.size() * sizeof(Entry) + margin;
  const std::size_t table_room = std::min(entries_.capacity(), records) * sizeof(Entry);
  if (table_used < table_room) {
    unused.emplace_back(reinterpret_cast<char*>(entries_.data()) + table_used,
                        table_room - table_used);
  }
  // Chunks not begun yet; the one records go into now is left to the reader.
  for (std::size_t i = chunk_in_use_; text_too && i < chunks_.size(); ++i) {
    unused.emplace_back(chunks_[i].get(), chunk_sizes_[i]);
  }
  return unused;
}

std::span<char> RunBuffer::reserve_sort_room(SortScratch& scratch, std::size_t most_records) const {
  std::size_t records = entries_.capacity();
  if (most_records > 0) records = std::min(records, most_records);
  if (scratch.capacity() < records) scratch.reserve(records);
  char* const room = reinterpret_cast<char*>(scratch.data());
  return {room + scratch.size() * sizeof(Entry),
          (scratch.capacity() - scratch.size()) * sizeof(Entry)};
}

void RunBuffer::clear() {
  entries_.clear();
  adopted_.clear();
  ++generation_;
  all_complete_ = true;
  chunk_in_use_ = 0;
  chunk_next_ = nullptr;
  chunk_left_ = 0;
  used_ = 0;
}

void RunBuffer::release() {
  clear();
  entries_ = decltype(entries_)();
  chunks_.clear();
  chunk_sizes_.clear();
}

}  // namespace kelvorin
