#include "sort/merge_files.h"

#include <cinttypes>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "records/reasons.h"
#include "records/text_file.h"
#include "sort/key_codec.h"

namespace kelvorin {
namespace {

constexpr std::int64_t kStopCheckInterval = 4096;

// One input of the merge: its reader and its pending record with the keys.
// What the tree compares of it (prefix, keys, whether a record is pending)
// is in the merge's table of heads.
struct Source {
  explicit Source(Env& env) : reader(env), run_reader(env) {}
  bool records_in() const { return input->format == RunFormat::kRecords; }
  bool open() { return records_in() ? run_reader.open(input->path) : reader.open(input->path); }
  bool close() { return records_in() ? run_reader.close() : reader.close(); }
  const std::string& error() const { return records_in() ? run_reader.error() : reader.error(); }

  const MergeInput* input = nullptr;
  TextReader reader;         // a text input
  RunFileReader run_reader;  // an input of records
  std::string_view record;   // into the reader's block: valid until its next read
  std::string_view keys;     // the encoded keys: into `encoded` or the reader's block
  std::string encoded;
  std::int64_t read = 0;
  std::size_t index = 0;  // its place among the inputs
};

// What the tree compares of one input, the inputs side by side in memory.
struct Head {
  KeyCodec::Prefix prefix;
  const char* keys = nullptr;  // nullptr when the prefix holds the keys whole
  bool pending = false;
};

class KWayMerge {
 public:
  KWayMerge(std::deque<Source>& sources, const KeyTable& keys, TextWriter& writer,
            const MergeOutput& output, Console& console, const std::atomic<bool>* stop,
            std::string& reason)
      : sources_(sources),
        codec_(keys),
        writer_(writer),
        output_(output.path),
        records_out_(output.format == RunFormat::kRecords),
        console_(console),
        stop_(stop),
        reason_(reason),
        count_(static_cast<int>(sources.size())),
        tree_(static_cast<std::size_t>(count_), 0),
        heads_(sources.size()) {
    for (std::size_t i = 0; i < sources_.size(); ++i) sources_[i].index = i;
  }

  MergeCode run() {
    for (Source& source : sources_) {
      if (MergeCode result = advance(source); result != MergeCode::kOk) return result;
    }
    if (records_out_) run_writer_.emplace(writer_, prefix_bytes());
    live_ = 0;
    for (const Head& head : heads_) live_ += head.pending ? 1 : 0;
    build();
    // Inputs that never had a record end before the first write.
    for (int i = 0; i < count_ && live_ > 0; ++i) {
      if (!heads_[static_cast<std::size_t>(i)].pending) {
        report_end(sources_[static_cast<std::size_t>(i)]);
      }
    }
    while (count_ > 0) {
      const int winner = tree_[0];
      Source& source = sources_[static_cast<std::size_t>(winner)];
      const Head& head = heads_[static_cast<std::size_t>(winner)];
      if (!head.pending) break;
      if (written_ % kStopCheckInterval == 0 && stop_ != nullptr &&
          stop_->load(std::memory_order_relaxed)) {
        return MergeCode::kStopped;
      }
      ++written_;
      std::string_view body = source.record;
      if (!source.records_in() && !body.empty() && body.back() == '\n') body.remove_suffix(1);
      const bool written =
          run_writer_
              ? run_writer_->write(RunRecord{
                    head.prefix, body, head.keys == nullptr ? std::string_view() : source.keys})
              : writer_.write_line(body);
      if (!written) {
        reason_ = reasons::cannot_write(output_, writer_.error());
        return MergeCode::kWriteFailed;
      }
      if (MergeCode result = advance(source); result != MergeCode::kOk) return result;
      if (!head.pending) {
        --live_;
        if (live_ > 0) report_end(source);
      }
      replay(winner);
    }
    if (run_writer_ && !run_writer_->finish()) {
      reason_ = reasons::cannot_write(output_, writer_.error());
      return MergeCode::kWriteFailed;
    }
    // Every input empty: the first one is named as the one that ended.
    if (count_ > 0 && written_ == 0 && live_ == 0) report_end(sources_[0]);
    return MergeCode::kOk;
  }

  std::int64_t written() const { return written_; }

 private:
  // The prefix bytes the output's records may differ in: those of every
  // input of records, and all of them when an input is text.
  PrefixBytes prefix_bytes() const {
    PrefixBytes bytes;
    for (const Source& source : sources_) {
      if (source.records_in()) {
        bytes.add(source.run_reader.bytes());
      } else {
        bytes = PrefixBytes::from(bytes.base(), 0xFFFFFFU);
      }
    }
    return bytes;
  }

  // Whether input a's record goes before input b's: by the keys, then by the
  // inputs' order; an ended input goes after everything. Its prefix is all
  // ones (see advance), so differing prefixes decide without asking first
  // whether records are pending.
  bool before(int a, int b) const {
    const Head& ha = heads_[static_cast<std::size_t>(a)];
    const Head& hb = heads_[static_cast<std::size_t>(b)];
    using Wide = __uint128_t;
    const Wide first_a = Wide{ha.prefix.high} << 64 | ha.prefix.middle;
    const Wide first_b = Wide{hb.prefix.high} << 64 | hb.prefix.middle;
    if (first_a != first_b) return first_a < first_b;
    if (ha.prefix.low != hb.prefix.low) return ha.prefix.low < hb.prefix.low;
    if (!ha.pending) return false;
    if (!hb.pending) return true;
    const int keys = ha.keys == nullptr ? 0 : codec_.compare(ha.keys, hb.keys);
    return keys != 0 ? keys < 0 : a < b;
  }

  // Node n's children are 2n and 2n + 1; position count_ + i is input i's
  // leaf. Each inner node keeps the loser of the match below it.
  void build() {
    if (count_ == 0) return;
    std::vector<int> winners(2 * static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i)
      winners[static_cast<std::size_t>(count_) + static_cast<std::size_t>(i)] = i;
    for (int node = count_ - 1; node > 0; --node) {
      const int left = winners[2 * static_cast<std::size_t>(node)];
      const int right = winners[2 * static_cast<std::size_t>(node) + 1];
      const bool left_wins = before(left, right);
      winners[static_cast<std::size_t>(node)] = left_wins ? left : right;
      tree_[static_cast<std::size_t>(node)] = left_wins ? right : left;
    }
    tree_[0] = count_ == 1 ? 0 : winners[1];
  }

  // Plays the leaf's new record up the tree: each node keeps the loser.
  void replay(int leaf) {
    int winner = leaf;
    for (int node = (leaf + count_) / 2; node > 0; node /= 2) {
      int& loser = tree_[static_cast<std::size_t>(node)];
      const int other = loser;
      // Masks, not a branch: which side wins is a coin toss.
      const int differ = (other ^ winner) & -static_cast<int>(before(other, winner));
      loser = other ^ differ;
      winner ^= differ;
    }
    tree_[0] = winner;
  }

  void report_end(const Source& source) {
    console_printf(console_, "%s", source.input->path.c_str());
    console_printf(console_, " EOF\n");
  }

  // Reads the input's next record with its keys; at the end checks that the
  // input gave back exactly the records written to it.
  // Reads the input's next record into its head; at the end checks that the
  // input gave back exactly the records written to it.
  MergeCode advance(Source& source) {
    Head& head = heads_[source.index];
    RunRecord run_record;
    const ReadStatus status = source.records_in() ? source.run_reader.next(run_record)
                                                  : source.reader.read_line(source.record);
    if (status == ReadStatus::kError) {
      reason_ = reasons::cannot_read(source.input->path, source.error());
      return MergeCode::kReadFailed;
    }
    head.pending = status == ReadStatus::kLine;
    if (!head.pending) {
      head.prefix = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
      const std::int64_t expected = source.input->records;
      if (expected >= 0 && source.read != expected) {
        reason_ = reasons::wrong_record_count(source.input->path, source.read, expected);
        return MergeCode::kReadFailed;
      }
      return MergeCode::kOk;
    }
    ++source.read;
    bool complete = false;
    if (source.records_in()) {
      // Keys and prefix as the sort stored them: nothing to split or read.
      source.record = run_record.text;
      source.keys = run_record.keys;
      head.prefix = run_record.prefix;
      complete = run_record.complete();
      // With tens of inputs the hardware loses track of their buffers: the
      // text is fetched now, before the record wins and is copied out.
      __builtin_prefetch(run_record.text.data() + run_record.text.size());
    } else {
      // A last line without a line feed is written with one (write_line), so
      // it is never glued to the record written after it.
      codec_.split(source.record);
      source.encoded.resize(codec_.encoded_size());
      codec_.encode(source.encoded.data());
      source.keys = source.encoded;
      head.prefix = codec_.prefix(source.encoded.data(), &complete);
    }
    head.keys = complete ? nullptr : source.keys.data();
    return MergeCode::kOk;
  }

  std::deque<Source>& sources_;
  KeyCodec codec_;
  TextWriter& writer_;
  const std::filesystem::path& output_;
  const bool records_out_;
  std::optional<RunFileWriter> run_writer_;
  Console& console_;
  const std::atomic<bool>* stop_;
  std::string& reason_;
  const int count_;
  std::vector<int> tree_;  // [0] the winner, [1, count) the losers
  std::vector<Head> heads_;
  int live_ = 0;
  std::int64_t written_ = 0;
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
                      std::string& reason, std::int64_t& written) {
  written = 0;
  const std::filesystem::path& path = output.path;
  console_printf(console, "merge outfile=%s\n",
                 (output.name.empty() ? output.path : output.name).c_str());
  std::deque<Source> sources;  // readers never move
  for (const MergeInput& input : inputs) {
    Source& source = sources.emplace_back(env);
    source.input = &input;
    if (!source.open()) return open_failed(console, "open", input.path, source.error(), reason);
  }
  TextWriter own_writer(env, output.line_end);
  TextWriter& writer = output.writer != nullptr ? *output.writer : own_writer;
  if (output.writer == nullptr && !own_writer.create(path)) {
    return open_failed(console, "create", path, writer.error(), reason);
  }
  KWayMerge merge(sources, keys, writer, output, console, stop, reason);
  const MergeCode result = merge.run();
  written = merge.written();
  if (result != MergeCode::kOk) return result;
  for (Source& source : sources) {
    if (!source.close()) {
      reason = reasons::cannot_read(source.input->path, source.error());
      return MergeCode::kReadFailed;
    }
  }
  if (!writer.close()) {
    reason = reasons::cannot_write(path, writer.error());
    return MergeCode::kWriteFailed;
  }
  console_printf(console, "merge=%" PRId64 "\n", written);
  return MergeCode::kOk;
}

MergeCode merge_files(Env& env, const std::filesystem::path& first,
                      const std::filesystem::path& second, const std::filesystem::path& output,
                      const KeyTable& keys, Console& console, std::string& reason) {
  const MergeInput inputs[] = {{first, -1}, {second, -1}};
  std::int64_t written = 0;
  return merge_files(env, inputs, MergeOutput{output, {}, LineEnd::kCrLf}, keys, console, nullptr,
                     reason, written);
}

}  // namespace kelvorin
