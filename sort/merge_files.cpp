#include "sort/merge_files.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "records/files/text_file.h"
#include "records/reasons.h"
#include "records/record_sink.h"
#include "sort/key_codec.h"
#include "sort/loser_tree.h"

namespace kelvorin {
namespace {

constexpr std::int64_t kStopCheckInterval = 4096;

// One input of the merge: its reader and its pending record. What the tree
// compares of it (prefix, keys, whether a record is pending) is in the
// merge's table of heads.
struct Source {
  Source(Env& env, const KeyCodec& codec) : reader(env, codec) {}

  const MergeInput* input = nullptr;
  RunFileReader reader;
  std::string_view text;  // into the reader's block: valid until its next read
  std::string_view keys;  // the encoded keys, likewise
  std::int64_t read = 0;
  std::size_t index = 0;  // its place among the inputs
  // In a range of a cut merge: the points the range starts and ends at (the
  // start forgotten once passed), and whether the input's end was read.
  const MergeCut* lower = nullptr;
  const MergeCut* upper = nullptr;
  bool at_end = false;
};

// Whether a record of `source`, the one numbered source.read, goes before
// the point.
bool before(const MergeCut& cut, const Source& source, const RunRecord& record) {
  const auto input = static_cast<int>(source.index);
  if (cut.input == input) return source.read < cut.record;
  const int order = compare_run_keys(record.prefix, record.keys, cut.prefix, cut.keys);
  if (order != 0) return order < 0;
  return input < cut.input;
}

// What the tree compares of one input, the inputs side by side in memory.
struct Head {
  KeyCodec::Prefix prefix;
  // The next 24 bytes of the keys' form, when the prefix does not hold them:
  // equal prefixes are mostly told apart here, without a call.
  KeyCodec::Prefix next;
  const char* keys = nullptr;  // nullptr when the prefix holds the keys whole
  std::size_t keys_size = 0;
  std::string_view key_form() const { return {keys, keys_size}; }
  bool pending = false;
};

// Forms longer than this are compared past the two windows the heads hold.
constexpr std::size_t kHeldForm = 2 * KeyCodec::kPrefixBytes;

class KWayMerge {
 public:
  // With `range`, the records go there as text lines ended by `line_end`,
  // and no console line is written.
  // With `blocks`, they go there instead of to the writer.
  KWayMerge(std::deque<Source>& sources, TextWriter& writer, const MergeOutput& output,
            Console& console, const std::atomic<bool>* stop, std::string& reason,
            RangeOutput* range = nullptr, std::string_view line_end = {},
            RecordBlocks* blocks = nullptr)
      : sources_(sources),
        range_(range),
        line_end_(line_end),
        blocks_(blocks),
        writer_(writer),
        output_(output.path),
        records_out_(output.format == RunFormat::kRecords),
        owner_(output.owner),
        block_bytes_(output.block_bytes),
        console_(console),
        stop_(stop),
        reason_(reason),
        count_(static_cast<int>(sources.size())),
        heads_(sources.size()),
        tree_(count_, Compare{this}) {
    for (std::size_t i = 0; i < sources_.size(); ++i) sources_[i].index = i;
  }

  MergeCode run() {
    for (Source& source : sources_) {
      if (MergeCode result = advance(source); result != MergeCode::kOk) return result;
    }
    if (records_out_) run_writer_.emplace(writer_, prefix_bytes(), owner_, &index_, block_bytes_);
    live_ = 0;
    for (const Head& head : heads_) live_ += head.pending ? 1 : 0;
    tree_.build();
    // Inputs that never had a record end before the first write.
    for (int i = 0; i < count_ && live_ > 0 && range_ == nullptr; ++i) {
      if (!heads_[static_cast<std::size_t>(i)].pending) {
        report_end(sources_[static_cast<std::size_t>(i)]);
      }
    }
    while (count_ > 0) {
      const int winner = tree_.winner();
      Source& source = sources_[static_cast<std::size_t>(winner)];
      const Head& head = heads_[static_cast<std::size_t>(winner)];
      if (!head.pending) break;
      if (written_ % kStopCheckInterval == 0 && stop_ != nullptr &&
          stop_->load(std::memory_order_relaxed)) {
        return MergeCode::kStopped;
      }
      if (!after_last(head, source)) {
        reason_ = reasons::cannot_read(
            source.input->path, "record " + std::to_string(source.read) + " is out of order");
        return MergeCode::kReadFailed;
      }
      ++written_;
      // Each record goes to exactly one place: a range, the sink's blocks,
      // a work file or the text writer.
      bool written = true;
      if (range_ != nullptr) {
        range_->text.append(source.text);
        range_->text.append(line_end_);
      } else if (blocks_ != nullptr) {
        blocks_->add(source.text);
      } else if (run_writer_) {
        written = run_writer_->write(RunRecord{
            head.prefix, source.text, head.keys == nullptr ? std::string_view() : source.keys});
      } else {
        written = writer_.write_line(source.text);
      }
      if (!written) {
        reason_ = reasons::cannot_write(output_, writer_.error());
        return MergeCode::kWriteFailed;
      }
      if (MergeCode result = advance(source); result != MergeCode::kOk) return result;
      if (!head.pending) {
        --live_;
        if (range_ != nullptr) {
          if (source.at_end) range_->ended.push_back(source.index);
        } else if (live_ > 0) {
          report_end(source);
        }
      }
      tree_.replay();
    }
    if (run_writer_ && !run_writer_->finish()) {
      reason_ = reasons::cannot_write(output_, writer_.error());
      return MergeCode::kWriteFailed;
    }
    // Every input empty: the first one is named as the one that ended.
    if (count_ > 0 && written_ == 0 && live_ == 0 && range_ == nullptr) report_end(sources_[0]);
    return MergeCode::kOk;
  }

  std::int64_t written() const { return written_; }
  std::uint64_t bytes_written() const { return run_writer_ ? run_writer_->bytes() : 0; }
  RunIndex& index() { return index_; }

 private:
  // The prefix bytes the output's records may differ in: those of every input.
  PrefixBytes prefix_bytes() const {
    PrefixBytes bytes;
    for (const Source& source : sources_) bytes.add(source.reader.prefix_bytes());
    return bytes;
  }

  // Input a's head against input b's: by the keys; an ended input goes after
  // everything. Its prefix is all ones (see advance), so differing prefixes
  // decide without asking first whether records are pending.
  int compare(int a, int b) const {
    const Head& ha = heads_[static_cast<std::size_t>(a)];
    const Head& hb = heads_[static_cast<std::size_t>(b)];
    using Wide = __uint128_t;
    const Wide first_a = Wide{ha.prefix.high} << 64 | ha.prefix.middle;
    const Wide first_b = Wide{hb.prefix.high} << 64 | hb.prefix.middle;
    if (first_a != first_b) return first_a < first_b ? -1 : 1;
    if (ha.prefix.low != hb.prefix.low) return ha.prefix.low < hb.prefix.low ? -1 : 1;
    if (!ha.pending) return hb.pending ? 1 : 0;
    if (!hb.pending) return -1;
    // Keys are read only where both records carry them (a damaged file can
    // claim a whole prefix that another record's keys go beyond).
    if (ha.keys == nullptr || hb.keys == nullptr) return 0;
    if (ha.next != hb.next) return ha.next < hb.next ? -1 : 1;
    // Where one form ends within the windows and they agree, the bytes the
    // forms share are equal: the shorter goes first.
    if (ha.keys_size <= kHeldForm || hb.keys_size <= kHeldForm) {
      return (ha.keys_size > hb.keys_size) - (ha.keys_size < hb.keys_size);
    }
    return KeyCodec::compare(ha.key_form().substr(kHeldForm), hb.key_form().substr(kHeldForm));
  }

  struct Compare {
    const KWayMerge* merge;
    int operator()(int a, int b) const { return merge->compare(a, b); }
  };

  // Whether the head goes after the record written last, or with it: the
  // prefixes mostly decide, the keys (kept from the last record only when it
  // had them) only on equal prefixes that do not hold them whole.
  bool after_last(const Head& head, const Source& source) {
    if (head.prefix < last_prefix_) return false;
    const bool tie = head.prefix == last_prefix_;
    if (tie && head.keys != nullptr && last_has_keys_ &&
        KeyCodec::compare(head.key_form(), last_keys_) < 0) {
      return false;
    }
    last_prefix_ = head.prefix;
    last_has_keys_ = head.keys != nullptr;
    if (last_has_keys_) last_keys_.assign(source.keys);
    return true;
  }

  void report_end(const Source& source) {
    console_printf(console_, "%s", source.input->path.c_str());
    console_printf(console_, " EOF\n");
  }

  // Reads the input's next record into its head; at the end checks that the
  // input gave back exactly the records written to it.
  // In a range, records before its start are skipped, and the first at or
  // after its end ends the input's part.
  MergeCode advance(Source& source) {
    Head& head = heads_[source.index];
    RunRecord record;
    ReadStatus status;
    while (true) {
      status = source.reader.next(record);
      if (status != ReadStatus::kLine || source.lower == nullptr) break;
      if (!before(*source.lower, source, record)) {
        source.lower = nullptr;
        break;
      }
      ++source.read;
    }
    if (status == ReadStatus::kError) {
      reason_ = reasons::cannot_read(source.input->path, source.reader.error());
      return MergeCode::kReadFailed;
    }
    head.pending = status == ReadStatus::kLine &&
                   (source.upper == nullptr || before(*source.upper, source, record));
    if (!head.pending) {
      head.prefix = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
      if (status == ReadStatus::kLine) return MergeCode::kOk;
      source.at_end = true;
      const std::int64_t expected = source.input->records;
      if (expected >= 0 && source.read != expected) {
        reason_ = reasons::wrong_record_count(source.input->path, source.read, expected);
        return MergeCode::kReadFailed;
      }
      return MergeCode::kOk;
    }
    ++source.read;
    // Keys and prefix as the sort stored them: nothing to split or read.
    source.text = record.text;
    source.keys = record.keys;
    head.prefix = record.prefix;
    head.keys = record.complete() ? nullptr : record.keys.data();
    head.keys_size = record.keys.size();
    if (head.keys != nullptr) head.next = KeyCodec::window(record.keys, KeyCodec::kPrefixBytes);
    // With tens of inputs the hardware loses track of their buffers: the
    // text is fetched now, before the record wins and is copied out.
    __builtin_prefetch(record.text.data() + record.text.size());
    return MergeCode::kOk;
  }

  std::deque<Source>& sources_;
  RangeOutput* const range_;
  const std::string_view line_end_;
  RecordBlocks* blocks_;
  TextWriter& writer_;
  const std::filesystem::path& output_;
  const bool records_out_;
  const RunFileOwner owner_;
  const std::size_t block_bytes_;
  std::optional<RunFileWriter> run_writer_;
  RunIndex index_;  // of the work file written
  Console& console_;
  const std::atomic<bool>* stop_;
  std::string& reason_;
  const int count_;
  std::vector<Head> heads_;
  LoserTree<Compare> tree_;
  int live_ = 0;
  std::int64_t written_ = 0;
  // The record written last, for the order check.
  KeyCodec::Prefix last_prefix_;
  bool last_has_keys_ = false;
  std::string last_keys_;
};

MergeCode open_failed(Console& console, std::string_view verb, const std::filesystem::path& path,
                      const std::string& error, std::string& reason) {
  console_printf(console, "Merge open error %s\n", path.c_str());
  reason = reasons::file_failure(verb, path, error);
  return MergeCode::kOpenFailed;
}

}  // namespace

MergeCode merge_files(Env& env, std::span<const MergeInput> inputs, const MergeOutput& output,
                      const KeyTable& keys, Console& console, const std::atomic<bool>* stop,
                      std::string& reason, MergeWritten& written) {
  written = MergeWritten{};
  const std::filesystem::path& path = output.path;
  console_printf(console, "merge outfile=%s\n",
                 (output.name.empty() ? output.path : output.name).c_str());
  const KeyCodec codec(keys);
  std::deque<Source> sources;  // readers never move
  for (const MergeInput& input : inputs) {
    Source& source = sources.emplace_back(env, codec);
    source.input = &input;
    if (!source.reader.open(input.path, input.bytes, input.owner)) {
      return open_failed(console, "open", input.path, source.reader.error(), reason);
    }
  }
  TextWriter own_writer(env, output.line_end);
  TextWriter& writer = output.writer != nullptr ? *output.writer : own_writer;
  if (output.writer == nullptr && output.records == nullptr && !own_writer.create(path)) {
    return open_failed(console, "create", path, writer.error(), reason);
  }
  std::optional<RecordBlocks> blocks;
  if (output.records != nullptr) blocks.emplace(*output.records);
  KWayMerge merge(sources, writer, output, console, stop, reason, nullptr, {},
                  blocks ? &*blocks : nullptr);
  const MergeCode result = merge.run();
  written = {merge.written(), merge.bytes_written(), std::move(merge.index())};
  if (result != MergeCode::kOk) return result;
  for (Source& source : sources) {
    if (!source.reader.close()) {
      reason = reasons::cannot_read(source.input->path, source.reader.error());
      return MergeCode::kReadFailed;
    }
  }
  if (blocks) {
    blocks->flush();
  } else if (!writer.close()) {
    reason = reasons::cannot_write(path, writer.error());
    return MergeCode::kWriteFailed;
  }
  console_printf(console, "merge=%" PRId64 "\n", written.records);
  return MergeCode::kOk;
}

ReadBuffers::Buffer ReadBuffers::take() {
  const std::lock_guard lock(mutex_);
  if (free_.empty()) return {};
  Buffer buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void ReadBuffers::give(Buffer buffer) {
  if (buffer.bytes == nullptr) return;
  const std::lock_guard lock(mutex_);
  free_.push_back(std::move(buffer));
}

MergeCode merge_range(Env& env, std::span<const MergeInput> inputs, const MergeCut* lower,
                      const MergeCut* upper, const KeyCodec& codec, std::string_view line_end,
                      const std::atomic<bool>* stop, std::string& reason, RangeOutput& out,
                      ReadBuffers* buffers) {
  out.text.clear();  // its memory is kept
  out.ended.clear();
  out.records = 0;
  out.unopened = nullptr;
  std::deque<Source> sources;  // readers never move
  // However the range ends, the readers' memory goes back.
  const auto give_back = [&sources, buffers] {
    if (buffers == nullptr) return;
    for (Source& source : sources) {
      ReadBuffers::Buffer buffer;
      buffer.bytes = source.reader.reclaim(buffer.capacity);
      buffers->give(std::move(buffer));
    }
  };
  struct AtEnd {
    const decltype(give_back)& run;
    ~AtEnd() { run(); }
  } at_end{give_back};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const MergeInput& input = inputs[i];
    Source& source = sources.emplace_back(env, codec);
    if (buffers != nullptr) {
      ReadBuffers::Buffer buffer = buffers->take();
      source.reader.lend(std::move(buffer.bytes), buffer.capacity);
    }
    source.input = &input;
    source.index = i;
    source.lower = lower;
    source.upper = upper;
    if (!source.reader.open(input.path, input.bytes, input.owner)) {
      reason = reasons::file_failure("open", input.path, source.reader.error());
      out.unopened = &input;
      return MergeCode::kOpenFailed;
    }
    if (lower == nullptr || input.index == nullptr || input.index->empty()) continue;
    // The last block whose first record goes before the range: every record
    // of the blocks ahead of it does too. In the input the range starts
    // within, the block the range starts at.
    const RunIndex& index = *input.index;
    const auto after = std::partition_point(index.begin(), index.end(), [&](const RunBlock& block) {
      if (lower->input == static_cast<int>(i)) return block.first <= lower->record;
      const int order = compare_run_keys(block.prefix, block.keys, lower->prefix, lower->keys);
      return order < 0 || (order == 0 && static_cast<int>(i) < lower->input);
    });
    if (after == index.begin()) continue;
    const RunBlock& start = *(after - 1);
    if (source.reader.seek(start.offset) != ReadStatus::kLine) {
      reason = reasons::cannot_read(input.path, source.reader.error());
      return MergeCode::kReadFailed;
    }
    source.read = start.first;
  }
  NullConsole console;
  TextWriter unused(env);
  const MergeOutput output;
  KWayMerge merge(sources, unused, output, console, stop, reason, &out, line_end);
  const MergeCode result = merge.run();
  out.records = merge.written();
  if (result != MergeCode::kOk) return result;
  give_back();
  for (Source& source : sources) {
    if (!source.reader.close()) {
      reason = reasons::cannot_read(source.input->path, source.reader.error());
      return MergeCode::kReadFailed;
    }
  }
  return MergeCode::kOk;
}

}  // namespace kelvorin
