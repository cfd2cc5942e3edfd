#include "grouping/group_input.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compaction/exact_decimal.h"
#include "compaction/item_reading.h"
#include "compaction/number_text.h"
#include "compaction/total_addition.h"
#include "records/keys/key_part.h"
#include "records/numbers/numeric_value.h"
#include "records/reasons.h"
#include "records/text/field_views.h"
#include "records/text/rfc4180.h"
#include "sort/input_chunk.h"
#include "sort/key_codec.h"

namespace kelvorin {
namespace {

// Judged on each window of this many records: more new groups than a share
// of them and a sort of the records is as quick.
constexpr std::int64_t kJudgedAfter = std::int64_t{1} << 16;
constexpr std::int64_t kRecordsPerNewGroup = 8;
// Of the first chunk's records, at most half with keys of their own.
constexpr std::size_t kMostDistinctShare = 2;
// A record over several lines longer than this is left to the sort, which
// knows what to say of it.
constexpr std::size_t kMostChunkBytes = std::size_t{16} << 20;
// Lines gathered until a chunk holds this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
constexpr std::int64_t kProgressInterval = std::int64_t{1} << 16;
// The bytes a group costs besides its texts: its class, its run, the table.
constexpr std::size_t kGroupOverhead = 96;
// The hash's range is cut into this many parts, each small enough that the
// groups of a part stay in a processor's cache while its records go in.
constexpr std::size_t kPartitions = 256;

std::vector<ItemOperation> operations_of(std::size_t items, const TotalsOptions& totals) {
  std::vector<ItemOperation> operations(items, ItemOperation::kSum);
  std::copy_n(totals.operations.begin(), std::min(items, totals.operations.size()),
              operations.begin());
  return operations;
}

// A value into its item's column as the compaction takes it: counted, the
// least or most kept, or added; false when the addition is a fault (an
// overflow, infinities of opposite sign, an exact total past the capacity).
bool add_value(double& total, double value) {
  return add_to_total(total, value) == AdditionFault::kNone;
}
bool add_value(ExactDecimal& total, const ExactDecimal& value) {
  return add_exact(total, value);
}
template <typename Value>
bool take_value(ItemOperation operation, Value& total, const Value& value) {
  switch (operation) {
    case ItemOperation::kCount:
      return true;
    case ItemOperation::kMin:
      if (value < total) total = value;
      return true;
    case ItemOperation::kMax:
      if (total < value) total = value;
      return true;
    default:
      return add_value(total, value);
  }
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Each key text as 4 bytes of its length, then its bytes: equal exactly when
// every key text is.
void append_texts_part(std::string& out, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  char length[sizeof size];
  std::memcpy(length, &size, sizeof size);
  out.append(length, sizeof size);
  out.append(text);
}

// A piece of the input, whole records as read, and what the grouping needs
// of each record once they are cut as the sort cuts them: its sort form and
// its hash, its key texts and its item values, laid out part after part of
// the hash's range, each part's records in their order, so that the task
// that absorbs a part reads its records one after the other.
struct Chunk {
  Chunk(const KeyTable& keys, const CsvDialect& dialect, const TotalsOptions& totals)
      : codec(keys, dialect), reader(totals) {
    if (dialect.rfc4180) cutter.emplace(dialect);
  }

  struct Entry {
    std::uint64_t hash = 0;
    std::uint32_t encoded_begin = 0;  // in encoded
    std::uint32_t encoded_size = 0;
    std::uint32_t texts_begin = 0;  // in texts
    std::uint32_t texts_size = 0;
    std::uint32_t record = 0;  // in the chunk's order
  };
  struct NotNumber {
    std::uint32_t at;  // record * items + item
    std::string text;
  };

  std::string text;                    // whole records' lines, as read
  std::vector<Entry> entries;          // part after part
  std::vector<std::uint32_t> starts;   // each part's first entry; one more at the end
  std::string encoded;                 // the entries' sort forms
  std::string texts;                   // their key texts (append_texts_part)
  std::vector<double> values;          // item by item, entry by entry
  std::vector<ExactDecimal> exact;     // beside values, by --exact
  std::vector<std::uint8_t> whole;     // beside values: whether wholly a number
  std::vector<NotNumber> not_numbers;  // in the order of `at`
  std::size_t records = 0;
  bool failed = false;  // the grouping gives up

  // The same in the records' order, before they are laid out by part.
  std::vector<Entry> cut_entries;
  std::string cut_encoded;
  std::string cut_texts;
  std::vector<double> cut_values;
  std::vector<ExactDecimal> cut_exact;
  std::vector<std::uint8_t> cut_whole;
  KeyCodec codec;
  ItemReader reader;
  FieldViews fields;
  std::optional<Rfc4180Cutter> cutter;
  std::string changed;  // a record changed as it was cut

  const std::string& not_number_text(std::uint32_t at) const {
    return std::lower_bound(not_numbers.begin(), not_numbers.end(), at,
                            [](const NotNumber& n, std::uint32_t a) { return n.at < a; })
        ->text;
  }
};

// The records of one part of the hash's range, and every group they form:
// keys that compare equal are a class; its runs of equal key texts, in the
// order they came, are its groups.
struct Partition {
  struct Class {
    std::uint64_t hash = 0;
    std::uint32_t encoded_begin = 0;  // in bytes
    std::uint32_t encoded_size = 0;
    std::uint32_t first_run = 0;
    std::uint32_t last_run = 0;
  };
  struct Run {
    std::uint32_t texts_begin = 0;  // in bytes
    std::uint32_t texts_size = 0;
    std::uint32_t next = 0;  // the class's next run, 0 for none
    std::int64_t records = 0;
    std::int64_t not_numbers = 0;
    int first_not_number_field = 0;
    std::string first_not_number;
  };
  std::vector<Class> classes;
  std::vector<Run> runs{Run{}};            // 0 is no run
  std::vector<double> totals;              // each run's, beside runs
  std::vector<ExactDecimal> exact_totals;  // the same by --exact
  std::vector<std::uint32_t> slots;        // class index + 1; 0 empty
  std::string bytes;
  std::vector<std::uint32_t> order;  // classes in key order, at the end
  std::string lines;                 // each run's line body, in order
  std::vector<std::uint32_t> line_ends;
  bool out_of_memory = false;  // while ordering and formatting

  std::size_t groups() const { return runs.size() - 1; }
  std::size_t memory() const { return bytes.capacity() + runs.size() * kGroupOverhead; }
  std::string_view encoded(const Class& c) const {
    return std::string_view(bytes).substr(c.encoded_begin, c.encoded_size);
  }
};

class Grouping {
 public:
  Grouping(std::span<const int> keys, std::span<const int> items, const GroupInputOptions& options)
      : keys_(keys),
        items_(items),
        options_(options),
        dialect_(options.compact.dialect),
        needed_(fields_needed(keys, items, options.compact.totals)),
        split_limit_(fields_read(keys, items, options.compact.totals)),
        operations_(operations_of(items.size(), options.compact.totals)),
        exact_(options.compact.totals.exact),
        partitions_(kPartitions),
        shift_(64 - std::countr_zero(kPartitions)),
        absorbers_(std::min(kPartitions, std::bit_ceil(2 * (options.pool->workers() + 1)))),
        round_chunks_(std::max<std::size_t>(4, 2 * (options.pool->workers() + 1))),
        most_memory_(options.memory_budget / 4 * 3),
        keying_(options.pool),
        absorbing_(options.pool) {
    std::vector<int> wanted;
    for (const int position : keys) wanted.push_back(position - 1);
    for (const int position : items) wanted.push_back(position - 1);
    wanted_ = wanted;
    // Run 0 is no run: its totals are a place holder.
    for (Partition& part : partitions_) {
      part.totals.assign(items.size(), 0);
      if (exact_) part.exact_totals.assign(items.size(), ExactDecimal{});
    }
  }

  ~Grouping() {
    keying_.wait();
    absorbing_.wait();
  }

  // Reads every record and groups it, the groups put in order; false when
  // it gave up.
  bool read(TextReader& input) {
    FileInfo info;
    std::uint64_t size = 0;
    if (input.file_info(info) && info.regular) size = info.size;
    const bool rfc4180 = dialect_.rfc4180;
    Rfc4180Cutter cutter(dialect_);
    for (auto& set : sets_) set.resize(round_chunks_);
    tail_ = make_chunk();
    current() = make_chunk();
    std::int64_t lines_read = 0;
    std::int64_t progressed = 0;
    for (;;) {
      std::string_view lines;
      const std::int64_t before = input.lines();
      const ReadStatus status = input.read_lines(lines);
      if (status == ReadStatus::kEnd) break;
      if (status == ReadStatus::kError) return false;
      Chunk& chunk = *current();
      chunk.text.append(lines);
      lines_read += input.lines() - before;
      if (rfc4180) cutter.scan(chunk.text);
      if (chunk.text.size() >= kChunkBytes) {
        const std::size_t at = rfc4180 ? cutter.record_start() : chunk.text.size();
        if (at == 0 && chunk.text.size() > kMostChunkBytes) return false;
        if (at > 0) {
          if (rfc4180) cutter.drop_front(at);
          if (!send(at)) return false;
        }
      }
      if (stopped()) return false;
      if (!rfc4180 && options_.progress && lines_read / kProgressInterval > progressed) {
        progressed = lines_read / kProgressInterval;
        options_.progress(progressed * kProgressInterval);
      }
    }
    if (rfc4180 && cutter.quoted()) return false;
    if (input.ended_at_ctrl_z() || (size > 0 && input.file_bytes() != size)) return false;
    if (!current()->text.empty() && !send(current()->text.size())) return false;
    if (in_set_ > 0 && !end_round()) return false;
    absorbing_.wait();
    if (failed_.load(std::memory_order_relaxed) || !judge(true)) return false;
    // Each part's classes in key order and its lines, before anything is
    // written: memory that runs out here still leaves the job to the sort.
    for (Partition& part : partitions_) {
      absorbing_.run([this, &part] { order_and_format(part); });
    }
    absorbing_.wait();
    return std::none_of(partitions_.begin(), partitions_.end(),
                        [](const Partition& part) { return part.out_of_memory; });
  }

  // Writes the groups in key order; the result is the compaction's.
  CompactResult write(TextWriter& output, CompactCounts& counts) {
    counts = {};
    counts.inrec = records_;
    if (!options_.compact.first_line.empty() &&
        !write_first_line(output, options_.compact.first_line)) {
      return {CompactCode::kWriteFailed, output.error()};
    }
    // The partitions' classes, merged by key order.
    std::vector<std::size_t> next_class(partitions_.size(), 0);
    std::vector<std::size_t> next_line(partitions_.size(), 0);
    // The partition whose next class comes first on top.
    const auto later = [this, &next_class](std::size_t a, std::size_t b) {
      const Partition& pa = partitions_[a];
      const Partition& pb = partitions_[b];
      return before(pb, pb.classes[pb.order[next_class[b]]], pa,
                    pa.classes[pa.order[next_class[a]]]);
    };
    std::vector<std::size_t> heap;
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
      if (!partitions_[p].order.empty()) heap.push_back(p);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const std::size_t best = heap.back();
      Partition& part = partitions_[best];
      const Partition::Class& c = part.classes[part.order[next_class[best]++]];
      for (std::uint32_t r = c.first_run; r != 0; r = part.runs[r].next) {
        const Partition::Run& run = part.runs[r];
        const std::size_t begin = next_line[best] == 0 ? 0 : part.line_ends[next_line[best] - 1];
        const std::size_t end = part.line_ends[next_line[best]++];
        if (!output.write_line(std::string_view(part.lines).substr(begin, end - begin))) {
          return {CompactCode::kWriteFailed, output.error()};
        }
        ++counts.outrec;
        if (run.not_numbers > 0) {
          if (counts.not_numbers == 0) {
            counts.first_not_number_field = run.first_not_number_field;
            counts.first_not_number = run.first_not_number;
          }
          counts.not_numbers += run.not_numbers;
        }
      }
      if (next_class[best] < part.order.size()) {
        std::push_heap(heap.begin(), heap.end(), later);
      } else {
        heap.pop_back();
      }
    }
    return {};
  }

  std::int64_t records() const { return records_; }

 private:
  using ChunkSet = std::vector<std::unique_ptr<Chunk>>;

  std::unique_ptr<Chunk> make_chunk() {
    return std::make_unique<Chunk>(*options_.keys, dialect_, options_.compact.totals);
  }
  std::unique_ptr<Chunk>& current() { return sets_[set_][in_set_]; }
  bool stopped() const {
    return options_.compact.stop != nullptr &&
           options_.compact.stop->load(std::memory_order_relaxed);
  }

  // The chunk's records before `at` go to be keyed; the rest begins the next.
  bool send(std::size_t at) {
    std::string& text = current()->text;
    tail_->text.assign(text, at);
    text.resize(at);
    Chunk* chunk = current().get();
    if (first_chunk_) {
      // The first records tell whether keys repeat enough to pay: most of
      // them with keys of their own, and the sort is quicker.
      first_chunk_ = false;
      prepare(*chunk);
      if (chunk->failed || !repeats_enough(*chunk)) return false;
    } else {
      keying_.run([this, chunk] { prepare(*chunk); });
    }
    if (++in_set_ == round_chunks_ && !end_round()) return false;
    if (current() == nullptr) current() = make_chunk();
    std::swap(current(), tail_);
    return true;
  }

  // A round's chunks are keyed: the last round's absorbing ends, its groups
  // are judged, and this round's is handed out.
  bool end_round() {
    keying_.wait();
    absorbing_.wait();
    if (failed_.load(std::memory_order_relaxed)) return false;
    const std::size_t count = in_set_;
    for (std::size_t c = 0; c < count; ++c) {
      if (sets_[set_][c]->failed) return false;
    }
    // The rounds handed out so far are all absorbed now.
    if (!judge(false)) return false;
    for (std::size_t c = 0; c < count; ++c) {
      records_ += static_cast<std::int64_t>(sets_[set_][c]->records);
    }
    ChunkSet* set = &sets_[set_];
    const std::size_t share = partitions_.size() / absorbers_;
    for (std::size_t t = 0; t < absorbers_; ++t) {
      absorbing_.run([this, set, count, first = t * share, share] {
        for (std::size_t p = first; p < first + share; ++p) {
          for (std::size_t c = 0; c < count && !failed_.load(std::memory_order_relaxed); ++c) {
            absorb(*(*set)[c], partitions_[p], p);
          }
        }
      });
    }
    set_ = 1 - set_;
    in_set_ = 0;
    return true;
  }

  static bool repeats_enough(const Chunk& chunk) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(chunk.entries.size());
    for (const Chunk::Entry& entry : chunk.entries) hashes.push_back(entry.hash);
    std::sort(hashes.begin(), hashes.end());
    const auto distinct =
        static_cast<std::size_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
    return distinct * kMostDistinctShare <= hashes.size();
  }

  // Whether grouping still pays and fits, from the groups absorbed so far:
  // of the records absorbed since the last look, too many began groups.
  bool judge(bool at_end) {
    std::size_t groups = 0;
    std::size_t memory = 0;
    for (const Partition& part : partitions_) {
      groups += part.groups();
      memory += part.memory();
    }
    if (memory > most_memory_) return false;
    if (at_end) return true;
    const std::int64_t records = records_ - judged_records_;
    if (records_ < kJudgedAfter || records < kJudgedAfter) return true;
    const auto began = static_cast<std::int64_t>(groups - judged_groups_);
    judged_records_ = records_;
    judged_groups_ = groups;
    return began * kRecordsPerNewGroup <= records;
  }

  // On a worker: the chunk's records cut as the sort cuts them, keyed, their
  // key texts and item values read, and laid out part after part.
  void prepare(Chunk& chunk) {
    try {
      prepare_records(chunk);
    } catch (const std::bad_alloc&) {
      chunk.failed = true;
    }
  }

  void prepare_records(Chunk& chunk) {
    chunk.failed = false;
    chunk.cut_entries.clear();
    chunk.cut_encoded.clear();
    chunk.cut_texts.clear();
    chunk.cut_values.clear();
    chunk.cut_exact.clear();
    chunk.cut_whole.clear();
    chunk.not_numbers.clear();
    chunk.fields.want(wanted_);
    const std::vector<KeyPart>& parts = options_.compact.key_parts;
    const std::size_t items = items_.size();
    std::vector<std::uint32_t> counts(partitions_.size(), 0);
    std::vector<std::uint32_t> encoded_bytes(partitions_.size(), 0);
    std::vector<std::uint32_t> text_bytes(partitions_.size(), 0);
    const std::string_view text = chunk.text;
    const Rfc4180Cutter* cutter = chunk.cutter ? &*chunk.cutter : nullptr;
    for (std::size_t begin = 0; begin < text.size();) {
      const CutRecord cut = next_record(text, begin, cutter, chunk.changed);
      begin = cut.end;
      // Too short for the keys or the items: the sort and the compaction say so.
      if (chunk.fields.split(split_limit_, cut.record, dialect_) < needed_) {
        chunk.failed = true;
        return;
      }
      Chunk::Entry entry;
      entry.record = static_cast<std::uint32_t>(chunk.cut_entries.size());
      chunk.codec.take(chunk.fields);
      const std::size_t size = chunk.codec.encoded_size();
      entry.encoded_begin = static_cast<std::uint32_t>(chunk.cut_encoded.size());
      entry.encoded_size = static_cast<std::uint32_t>(size);
      chunk.cut_encoded.resize(chunk.cut_encoded.size() + size);
      chunk.codec.encode(chunk.cut_encoded.data() + entry.encoded_begin);
      const std::string_view encoded =
          std::string_view(chunk.cut_encoded).substr(entry.encoded_begin, size);
      entry.hash = mix(std::hash<std::string_view>()(encoded));
      entry.texts_begin = static_cast<std::uint32_t>(chunk.cut_texts.size());
      for (std::size_t k = 0; k < keys_.size(); ++k) {
        const std::string_view field = chunk.fields[keys_[k] - 1];
        append_texts_part(chunk.cut_texts, k < parts.size() && !parts[k].whole()
                                               ? key_part_of(field, parts[k], dialect_.encoding)
                                               : field);
      }
      entry.texts_size = static_cast<std::uint32_t>(chunk.cut_texts.size() - entry.texts_begin);
      for (std::size_t item = 0; item < items; ++item) {
        // A count reads nothing of its field, as the compaction's.
        double number = 0;
        ExactDecimal value;
        bool whole = true;
        const std::string_view field = chunk.fields[items_[item] - 1];
        if (operations_[item] != ItemOperation::kCount &&
            chunk.reader.read(field, number, value, whole) != ItemFault::kNone) {
          chunk.failed = true;  // by --strict or --exact: the compaction's failure
          return;
        }
        chunk.cut_values.push_back(number);
        if (exact_) chunk.cut_exact.push_back(value);
        chunk.cut_whole.push_back(whole ? 1 : 0);
        if (!whole) {
          chunk.not_numbers.push_back(
              {static_cast<std::uint32_t>(entry.record * items + item), std::string(field)});
        }
      }
      const std::size_t p = partition_of(entry.hash);
      ++counts[p];
      encoded_bytes[p] += entry.encoded_size;
      text_bytes[p] += entry.texts_size;
      chunk.cut_entries.push_back(entry);
    }
    // Part after part: where each part's entries and bytes begin.
    const std::size_t n = chunk.cut_entries.size();
    chunk.records = n;
    chunk.starts.assign(partitions_.size() + 1, 0);
    std::uint32_t encoded_at = 0;
    std::uint32_t texts_at = 0;
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
      chunk.starts[p + 1] = chunk.starts[p] + counts[p];
      counts[p] = chunk.starts[p];
      std::swap(encoded_bytes[p], encoded_at);
      encoded_at += encoded_bytes[p];
      std::swap(text_bytes[p], texts_at);
      texts_at += text_bytes[p];
    }
    chunk.entries.resize(n);
    chunk.encoded.resize(chunk.cut_encoded.size());
    chunk.texts.resize(chunk.cut_texts.size());
    chunk.values.resize(n * items);
    chunk.exact.resize(exact_ ? n * items : 0);
    chunk.whole.resize(n * items);
    for (const Chunk::Entry& from : chunk.cut_entries) {
      const std::size_t p = partition_of(from.hash);
      const std::uint32_t at = counts[p]++;
      Chunk::Entry& to = chunk.entries[at];
      to = from;
      to.encoded_begin = encoded_bytes[p];
      encoded_bytes[p] += from.encoded_size;
      std::memcpy(chunk.encoded.data() + to.encoded_begin,
                  chunk.cut_encoded.data() + from.encoded_begin, from.encoded_size);
      to.texts_begin = text_bytes[p];
      text_bytes[p] += from.texts_size;
      std::memcpy(chunk.texts.data() + to.texts_begin, chunk.cut_texts.data() + from.texts_begin,
                  from.texts_size);
      std::copy_n(chunk.cut_values.begin() + static_cast<std::ptrdiff_t>(from.record * items),
                  items, chunk.values.begin() + static_cast<std::ptrdiff_t>(at * items));
      if (exact_) {
        std::copy_n(chunk.cut_exact.begin() + static_cast<std::ptrdiff_t>(from.record * items),
                    items, chunk.exact.begin() + static_cast<std::ptrdiff_t>(at * items));
      }
      std::copy_n(chunk.cut_whole.begin() + static_cast<std::ptrdiff_t>(from.record * items), items,
                  chunk.whole.begin() + static_cast<std::ptrdiff_t>(at * items));
    }
  }

  std::size_t partition_of(std::uint64_t hash) const {
    return shift_ == 64 ? 0 : static_cast<std::size_t>(hash >> shift_);
  }

  // On a worker: the chunk's records of partition p into its groups, in the
  // chunk's order; the rounds come in the input's order.
  void absorb(const Chunk& chunk, Partition& part, std::size_t p) {
    try {
      if (!absorb_records(chunk, part, p)) failed_.store(true, std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
      failed_.store(true, std::memory_order_relaxed);
    }
  }

  bool absorb_records(const Chunk& chunk, Partition& part, std::size_t p) {
    const std::size_t items = items_.size();
    const std::string_view encoded_bytes = chunk.encoded;
    const std::string_view text_bytes = chunk.texts;
    for (std::uint32_t at = chunk.starts[p]; at < chunk.starts[p + 1]; ++at) {
      const Chunk::Entry& entry = chunk.entries[at];
      const std::string_view encoded =
          encoded_bytes.substr(entry.encoded_begin, entry.encoded_size);
      const std::string_view texts = text_bytes.substr(entry.texts_begin, entry.texts_size);
      if (part.slots.size() < 2 * (part.classes.size() + 1)) grow(part);
      const std::size_t mask = part.slots.size() - 1;
      std::size_t slot = static_cast<std::size_t>(entry.hash) & mask;
      while (part.slots[slot] != 0) {
        const Partition::Class& c = part.classes[part.slots[slot] - 1];
        if (c.hash == entry.hash && part.encoded(c) == encoded) break;
        slot = (slot + 1) & mask;
      }
      const double* values = chunk.values.data() + static_cast<std::size_t>(at) * items;
      const ExactDecimal* exact =
          exact_ ? chunk.exact.data() + static_cast<std::size_t>(at) * items : nullptr;
      const std::uint8_t* whole = chunk.whole.data() + static_cast<std::size_t>(at) * items;
      if (part.slots[slot] == 0) {
        Partition::Class c;
        c.hash = entry.hash;
        c.encoded_begin = static_cast<std::uint32_t>(part.bytes.size());
        c.encoded_size = entry.encoded_size;
        part.bytes.append(encoded);
        c.first_run = c.last_run =
            start_run(part, texts, chunk, entry.record, values, exact, whole);
        part.classes.push_back(c);
        part.slots[slot] = static_cast<std::uint32_t>(part.classes.size());
        continue;
      }
      Partition::Class& c = part.classes[part.slots[slot] - 1];
      Partition::Run& run = part.runs[c.last_run];
      if (std::string_view(part.bytes).substr(run.texts_begin, run.texts_size) != texts) {
        // Keys equal in order but apart in text: a group of their own.
        const std::uint32_t started =
            start_run(part, texts, chunk, entry.record, values, exact, whole);
        part.runs[c.last_run].next = started;
        c.last_run = started;
        continue;
      }
      ++run.records;
      const std::size_t first = static_cast<std::size_t>(c.last_run) * items;
      for (std::size_t item = 0; item < items; ++item) {
        if (whole[item] == 0) note_not_number(run, chunk, entry.record, item);
        const bool taken =
            exact_ ? take_value(operations_[item], part.exact_totals[first + item], exact[item])
                   : take_value(operations_[item], part.totals[first + item], values[item]);
        if (!taken) return false;
      }
    }
    return true;
  }

  std::uint32_t start_run(Partition& part, std::string_view texts, const Chunk& chunk,
                          std::size_t record, const double* values, const ExactDecimal* exact,
                          const std::uint8_t* whole) {
    Partition::Run run;
    run.texts_begin = static_cast<std::uint32_t>(part.bytes.size());
    run.texts_size = static_cast<std::uint32_t>(texts.size());
    run.records = 1;
    part.bytes.append(texts);
    part.runs.push_back(std::move(run));
    part.totals.insert(part.totals.end(), values, values + items_.size());
    if (exact_) part.exact_totals.insert(part.exact_totals.end(), exact, exact + items_.size());
    for (std::size_t item = 0; item < items_.size(); ++item) {
      if (whole[item] == 0) note_not_number(part.runs.back(), chunk, record, item);
    }
    return static_cast<std::uint32_t>(part.runs.size() - 1);
  }

  void note_not_number(Partition::Run& run, const Chunk& chunk, std::size_t i,
                       std::size_t item) const {
    if (run.not_numbers++ == 0) {
      run.first_not_number_field = items_[item];
      run.first_not_number =
          chunk.not_number_text(static_cast<std::uint32_t>(i * items_.size() + item));
    }
  }

  static void grow(Partition& part) {
    const std::size_t size = std::max<std::size_t>(1024, part.slots.size() * 2);
    std::vector<std::uint32_t> slots(size, 0);
    for (std::size_t c = 0; c < part.classes.size(); ++c) {
      std::size_t slot = static_cast<std::size_t>(part.classes[c].hash) & (size - 1);
      while (slots[slot] != 0) slot = (slot + 1) & (size - 1);
      slots[slot] = static_cast<std::uint32_t>(c + 1);
    }
    part.slots = std::move(slots);
  }

  // On a worker: the partition's classes in key order, and each run's line.
  void order_and_format(Partition& part) {
    try {
      part.order.resize(part.classes.size());
      for (std::size_t c = 0; c < part.order.size(); ++c)
        part.order[c] = static_cast<std::uint32_t>(c);
      std::sort(part.order.begin(), part.order.end(), [&part](std::uint32_t a, std::uint32_t b) {
        return before(part, part.classes[a], part, part.classes[b]);
      });
      part.slots = {};
      for (const std::uint32_t c : part.order) {
        for (std::uint32_t r = part.classes[c].first_run; r != 0; r = part.runs[r].next) {
          append_line(part, r);
          part.line_ends.push_back(static_cast<std::uint32_t>(part.lines.size()));
        }
      }
    } catch (const std::bad_alloc&) {
      part.out_of_memory = true;
    }
  }

  // As the compaction writes a group: each key text and the delimiter, then
  // the totals joined by delimiters.
  void append_line(Partition& part, std::uint32_t r) const {
    const Partition::Run& run = part.runs[r];
    std::string_view texts = std::string_view(part.bytes).substr(run.texts_begin, run.texts_size);
    while (!texts.empty()) {
      std::uint32_t size = 0;
      std::memcpy(&size, texts.data(), sizeof size);
      append_key_text(part.lines, texts.substr(sizeof size, size), dialect_);
      texts.remove_prefix(sizeof size + size);
    }
    const double* totals = part.totals.data() + static_cast<std::size_t>(r) * items_.size();
    const ExactDecimal* exact =
        exact_ ? part.exact_totals.data() + static_cast<std::size_t>(r) * items_.size() : nullptr;
    for (std::size_t item = 0; item < items_.size(); ++item) {
      if (item > 0) part.lines.push_back(dialect_.delimiter);
      append_item_value(part.lines, operations_[item], exact_, totals[item],
                        exact_ ? exact[item] : ExactDecimal{}, run.records);
    }
  }

  static bool before(const Partition& a_part, const Partition::Class& a, const Partition& b_part,
                     const Partition::Class& b) {
    return KeyCodec::compare(a_part.encoded(a), b_part.encoded(b)) < 0;
  }

  std::span<const int> keys_;
  std::span<const int> items_;
  const GroupInputOptions& options_;
  const CsvDialect dialect_;
  const int needed_;
  const int split_limit_;
  const std::vector<ItemOperation> operations_;  // each item's, a sum where none is given
  const bool exact_;                             // exact decimals beside the doubles
  std::vector<int> wanted_;
  std::vector<Partition> partitions_;
  const int shift_;
  const std::size_t absorbers_;  // tasks a round's partitions are shared among
  const std::size_t round_chunks_;
  const std::size_t most_memory_;
  std::array<ChunkSet, 2> sets_;
  std::size_t set_ = 0;
  std::size_t in_set_ = 0;
  std::unique_ptr<Chunk> tail_;
  bool first_chunk_ = true;
  std::int64_t records_ = 0;         // in the rounds handed out
  std::int64_t judged_records_ = 0;  // absorbed at the last look
  std::size_t judged_groups_ = 0;
  std::atomic<bool> failed_{false};
  // Last: their ends wait for the tasks before anything the tasks use goes.
  TaskGroup keying_;
  TaskGroup absorbing_;
};

}  // namespace

bool can_group_input(const GroupInputOptions& options) {
  return options.keys != nullptr && options.keys->keycount > 0 && options.pool != nullptr &&
         options.pool->workers() > 0 && options.compact.order_keys == nullptr &&
         options.compact.expected_records < 0;
}

GroupOutcome group_input(TextReader& input, TextWriter& output,
                         const std::filesystem::path& output_name, std::span<const int> keys,
                         std::span<const int> items, const GroupInputOptions& options,
                         std::int64_t& records, CompactCounts& counts, CompactResult& result) {
  // Positions the compaction would refuse are refused there.
  const auto valid = [](int position) { return position >= 1 && position <= 100; };
  if (!can_group_input(options) || items.empty() || !std::all_of(keys.begin(), keys.end(), valid) ||
      !std::all_of(items.begin(), items.end(), valid)) {
    return GroupOutcome::kGaveUp;
  }
  std::optional<Grouping> grouping;
  try {
    grouping.emplace(keys, items, options);
    if (!grouping->read(input)) return GroupOutcome::kGaveUp;
  } catch (const std::bad_alloc&) {
    return GroupOutcome::kGaveUp;
  }
  records = grouping->records();
  if (options.progress) options.progress(records);
  if (options.console != nullptr) {
    console_printf(*options.console, "\nRECORDS=%" PRId64 " ", records);
    console_printf(*options.console, "No work file used \n");
  }
  const auto grouped_line = [&] {
    if (options.console != nullptr) {
      console_printf(*options.console, "GROUPED AS READ: %" PRId64 " GROUPS\n", counts.outrec);
    }
  };
  try {
    result = grouping->write(output, counts);
  } catch (const std::bad_alloc&) {
    result = {CompactCode::kOutOfMemory, std::string(reasons::kNotEnoughMemory)};
  }
  result = end_output(std::move(result), output, output_name);
  grouped_line();
  return GroupOutcome::kGrouped;
}

}  // namespace kelvorin
