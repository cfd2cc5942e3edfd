#include "sort/input_chunk.h"

#include <algorithm>
#include <new>

#include "records/text_split.h"

namespace kelvorin {

InputChunk::InputChunk(const KeyTable& keys, const CsvDialect& dialect, const FieldSelection* cut,
                       TaskPool* pool)
    : codec_(keys, dialect), task_(pool) {
  if (cut != nullptr) projection_.emplace(*cut, dialect);
}

void InputChunk::clear() {
  text_.clear();
  added_.clear();
  records_.clear();
}

void InputChunk::add(std::string_view lines, std::uint64_t consumed) {
  text_.append(lines);
  added_.push_back({text_.size(), consumed});
}

void InputChunk::key(bool cut, int needed) {
  out_of_memory_ = false;
  task_.run([this, cut, needed] {
    try {
      key_all(cut, needed);
    } catch (const std::bad_alloc&) {
      // The records keyed before stay; the reader fails after them.
      out_of_memory_ = true;
    }
  });
}

void InputChunk::key_all(bool cut, int needed) {
  changed_.clear();
  keys_.clear();
  records_.clear();
  blocks_.reset();
  blocks_raw_ = nullptr;
  entries_.clear();
  sums_ = Sums{};
  whole_ = false;
  std::size_t blocks_size = 0;
  cut = cut && projection_.has_value();
  std::size_t begin = 0;
  std::size_t added = 0;  // the lines added last that hold the record
  while (begin < text_.size()) {
    const std::size_t lf = std::string_view(text_).find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text_.size() : lf + 1;
    while (added_[added].end < end) ++added;
    Keyed keyed;
    // Read line by line, the reader would have held back the bytes after it.
    keyed.added = static_cast<std::uint32_t>(added);
    keyed.held_back = static_cast<std::uint32_t>(added_[added].end - end);
    std::string_view record(text_.data() + begin, end - begin);
    const std::size_t record_begin = begin;
    begin = end;
    const bool blanks = record.find(' ') != std::string_view::npos;
    bool as_read = true;
    if (blanks || record.back() != '\n') {
      as_read = false;
      line_.assign(record);
      if (blanks) strip_blanks(line_);
      if (line_.empty() || line_.back() != '\n') line_.push_back('\n');
      record = line_;
    }
    keyed.read_size = static_cast<std::uint32_t>(record.size());
    std::string_view stored = record;
    if (cut) {
      if (projection_->project(record, projected_)) {
        stored = projected_;
        as_read = false;
      }
      keyed.fields = codec_.take(projection_->fields());
    } else {
      keyed.fields = codec_.split(record);
    }
    if (as_read) {
      keyed.text_begin = static_cast<std::uint32_t>(record_begin);
      keyed.text_end = static_cast<std::uint32_t>(end);
    } else {
      keyed.changed = true;
      keyed.text_begin = static_cast<std::uint32_t>(changed_.size());
      changed_.append(stored);
      keyed.text_end = static_cast<std::uint32_t>(changed_.size());
    }
    if (keyed.fields < needed) {
      records_.push_back(keyed);
      break;
    }
    RunBuffer::encode(codec_, record_keys_);
    keyed.prefix = record_keys_.prefix;
    keyed.complete = record_keys_.complete;
    if (!keyed.complete) {
      keyed.keys_begin = static_cast<std::uint32_t>(keys_.size());
      keys_.append(record_keys_.encoded);
      keyed.keys_end = static_cast<std::uint32_t>(keys_.size());
    }
    keyed.block = static_cast<std::uint32_t>(blocks_size);
    blocks_size +=
        RunBuffer::block_size(keyed.text_end - keyed.text_begin, keyed.keys_end - keyed.keys_begin);
    records_.push_back(keyed);
  }
  if (slabs_ == nullptr) return;
  // Here, on the task's thread, the copy into memory the batch keeps and its
  // first touch, which the reader would otherwise make record by record.
  RunBuffer::BlockMemory blocks = slabs_->place(blocks_size + RunBuffer::kBlockSlack);
  char* const at = blocks.get();
  entries_.reserve(records_.size());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Keyed& keyed = records_[i];
    if (keyed.fields < needed) break;
    const std::string_view text = stored_text(i);
    const std::string_view keys = encoded_keys(i);
    RunBuffer::write_block(at + keyed.block, text, keys);
    entries_.push_back(
        PrefixEntry{{keyed.prefix.high, keyed.prefix.middle, keyed.prefix.low}, at + keyed.block});
    sums_.costs += RunBuffer::cost(text.size(), keys.size());
    sums_.read += keyed.read_size;
    sums_.stored += text.size();
    sums_.held += RunBuffer::stored_bytes(text.size(), keys.size());
    sums_.all_complete = sums_.all_complete && keyed.complete;
  }
  whole_ = entries_.size() == records_.size();
  blocks_raw_ = at;
  blocks_ = std::move(blocks);
}

std::string_view InputChunk::stored_text(std::size_t i) const {
  const Keyed& keyed = records_[i];
  const std::string& from = keyed.changed ? changed_ : text_;
  return std::string_view(from).substr(keyed.text_begin, keyed.text_end - keyed.text_begin);
}

std::string_view InputChunk::encoded_keys(std::size_t i) const {
  const Keyed& keyed = records_[i];
  return std::string_view(keys_).substr(keyed.keys_begin, keyed.keys_end - keyed.keys_begin);
}

}  // namespace kelvorin
