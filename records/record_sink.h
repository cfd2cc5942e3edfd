// Whole records handed on in blocks, in their order: how a sort's last step
// gives its sorted records to the compaction, with no pipe or file between
// them and no second search for where each record ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvorin {

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // `text` is `records` whole records, one after the other, each ended by a
  // line feed (a record over several lines by its last one). The sink may
  // take the string's memory, leaving it empty or with memory of its own to
  // fill again. Never fails: a sink that has failed drops what it is given,
  // and whoever owns it says why.
  virtual void take(std::string& text, std::int64_t records) = 0;
};

// Records written one at a time, gathered into blocks of about `block_bytes`
// for a sink. flush() hands on what is held; nothing is handed on by itself
// at destruction (a failed writer's last records go nowhere).
class RecordBlocks {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
  static constexpr std::size_t kSlack = std::size_t{4} << 10;

  explicit RecordBlocks(RecordSink& sink, std::size_t block_bytes = kBlockBytes)
      : sink_(sink), block_bytes_(block_bytes) {}

  // The record without its line feed, which is added.
  void add(std::string_view body) {
    // A block's memory at once: growing it would copy it over and over.
    if (text_.capacity() < block_bytes_) text_.reserve(block_bytes_ + kSlack);
    text_.append(body);
    text_.push_back('\n');
    ++records_;
    if (text_.size() >= block_bytes_) flush();
  }
  // Records already gathered elsewhere (RecordSink::take), after those held.
  void add_block(std::string& text, std::int64_t records) {
    flush();
    if (records > 0) sink_.take(text, records);
  }
  void flush() {
    if (records_ == 0) return;
    // The block goes over as a copy: the memory records are gathered in stays
    // this thread's own, in its cache, instead of memory the sink's threads
    // last wrote.
    handed_.assign(text_);
    sink_.take(handed_, records_);
    text_.clear();
    records_ = 0;
  }

 private:
  RecordSink& sink_;
  std::size_t block_bytes_;
  std::string text_;
  std::string handed_;  // the sink's memory, given back by take()
  std::int64_t records_ = 0;
};

}  // namespace kelvorin
