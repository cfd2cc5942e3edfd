/*
 * Cuts a chunk of input lines into records and, in a task of its pool, encodes their keys and lays
 * them out as blocks a batch can hold. Lines are gathered with add, and truncate or move_tail may
 * take off the end before key starts the task. The results are mostly offsets into text_, changed_
 * and keys_, so they are read after the task has ended and before the text changes or is keyed
 * again.
 */
#include "sort/input_chunk.h"

#include <algorithm>
#include <new>

#include "records/text/text_split.h"

namespace kelvorin {

// `begin` must lie before the end of `text`, as the record's last character is looked at. The
// record is a view into `text`, or into `changed` when it had to be altered, and then holds only
// until `changed` is used again.
CutRecord next_record(std::string_view text, std::size_t begin, const Rfc4180Cutter* rfc4180,
                      std::string& changed) {
  CutRecord cut;
  if (rfc4180 != nullptr) {
    cut.end = rfc4180->record_end(text, begin, cut.lines);
    if (cut.end == std::string_view::npos) cut.end = text.size();  // the reader sends none such
  } else {
    const std::size_t lf = text.find('\n', begin);
    cut.end = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  cut.record = text.substr(begin, cut.end - begin);
  // By RFC 4180 blanks are kept, and the CR of a record's CR LF goes.
  const bool blanks = rfc4180 == nullptr && cut.record.find(' ') != std::string_view::npos;
  const bool cr_lf = rfc4180 != nullptr && cut.record.ends_with("\r\n");
  if (blanks || cr_lf || cut.record.back() != '\n') {
    cut.as_read = false;
    changed.assign(cut.record);
    if (blanks) strip_blanks(changed);
    // Takes out the CR and keeps the LF: "a\r\n" has size 3, so the character at 1 goes and "a\n"
    // is left.
    if (cr_lf) changed.erase(changed.size() - 2, 1);
    // A last line of blanks without LF can be stripped to nothing, where back() would have no
    // character to give; it becomes "\n".
    if (changed.empty() || changed.back() != '\n') changed.push_back('\n');
    cut.record = changed;
  }
  return cut;
}

InputChunk::InputChunk(const KeyTable& keys, const CsvDialect& dialect, const FieldSelection* cut,
                       TaskPool* pool)
    : codec_(keys, dialect), task_(pool) {
  if (cut != nullptr) projection_.emplace(*cut, dialect);
  if (dialect.rfc4180) rfc4180_.emplace(dialect);
}

// What key_all makes besides records_ is left as it is, since key_all clears it before it starts.
void InputChunk::clear() {
  text_.clear();
  lines_ = 0;
  added_.clear();
  records_.clear();
}

void InputChunk::add(std::string_view lines, std::int64_t count, std::uint64_t consumed) {
  text_.append(lines);
  lines_ += count;
  // The ends grow with the text and the last one equals text_.size(); truncate and key_all search
  // by them.
  added_.push_back({text_.size(), consumed});
}

void InputChunk::truncate(std::size_t at) {
  if (at >= text_.size()) return;
  const std::string_view tail = std::string_view(text_).substr(at);
  // A tail without a final LF ends in a line that the count of LFs misses: cutting "a\nb\nc" at 2
  // drops "b\nc", one LF and one more line.
  lines_ -= std::count(tail.begin(), tail.end(), '\n') + (tail.back() == '\n' ? 0 : 1);
  text_.resize(at);
  // The block of lines that held byte `at` ends there, with the input's
  // bytes consumed up to there.
  const auto held =
      std::find_if(added_.begin(), added_.end(), [at](const Added& a) { return a.end > at; });
  // Worked out before the erase, which makes `held` invalid. A block that ends at 100 with 1000
  // bytes consumed, cut at 60, is kept as ending at 60 with 960.
  const Added kept{at, held->consumed - (held->end - at)};
  added_.erase(held, added_.end());
  // A cut just where an earlier block ends needs no entry, as that block's own stands for it; nor
  // does a cut at 0.
  if (at > (added_.empty() ? 0 : added_.back().end)) added_.push_back(kept);
}

// `next` should come empty: its count of lines is set and not added to. When nothing lies past
// `at`, it is not touched at all.
void InputChunk::move_tail(std::size_t at, InputChunk& next) {
  if (at >= text_.size()) return;
  const std::int64_t lines = lines_;
  std::size_t from = at;
  for (const Added& a : added_) {
    if (a.end <= at) continue;
    // Only the part past `at` of the first block moves, but `consumed` stays as it is, because the
    // block still ends at the same place in the input. The lines are passed as 0 and set below
    // from what truncate took off.
    next.add(std::string_view(text_).substr(from, a.end - from), 0, a.consumed);
    from = a.end;
  }
  truncate(at);
  next.lines_ = lines - lines_;
  next.first_line_ = first_line_ + lines_;
}

void InputChunk::key(bool cut, int needed) {
  // Reset before the task starts, so that the task alone writes it from then on. The task holds
  // `this`: the chunk must stay in place until it has ended.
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
  std::int64_t line = 0;  // before the record
  while (begin < text_.size()) {
    const CutRecord cut_record = next_record(text_, begin, rfc4180_ ? &*rfc4180_ : nullptr, line_);
    const std::size_t end = cut_record.end;
    while (added_[added].end < end) ++added;
    Keyed keyed;
    keyed.line = static_cast<std::uint32_t>(line);
    line += cut_record.lines;
    // Read line by line, the reader would have held back the bytes after it.
    keyed.added = static_cast<std::uint32_t>(added);
    // If the lines added end at 100 and the record at 70, 30 bytes are held back.
    keyed.held_back = static_cast<std::uint32_t>(added_[added].end - end);
    std::string_view record = cut_record.record;
    const std::size_t record_begin = begin;
    begin = end;
    bool as_read = cut_record.as_read;
    keyed.read_size = static_cast<std::uint32_t>(record.size());
    std::string_view stored = record;
    if (cut) {
      if (projection_->project(record, projected_)) {
        stored = projected_;
        as_read = false;
      }
      // The codec takes the fields the projection has found, so the keys come from them whether or
      // not the stored text was changed.
      keyed.fields = codec_.take(projection_->fields());
    } else {
      keyed.fields = codec_.split(record);
    }
    if (as_read) {
      // A record stored as read is only marked by its place in text_; a changed one is copied to
      // changed_, because line_ and projected_ are used again for the next record.
      keyed.text_begin = static_cast<std::uint32_t>(record_begin);
      keyed.text_end = static_cast<std::uint32_t>(end);
    } else {
      keyed.changed = true;
      keyed.text_begin = static_cast<std::uint32_t>(changed_.size());
      changed_.append(stored);
      keyed.text_end = static_cast<std::uint32_t>(changed_.size());
    }
    // A record with too few fields is kept as the last one, without keys, and the records after it
    // are not cut.
    if (keyed.fields < needed) {
      records_.push_back(keyed);
      break;
    }
    // Done before the next round, while the record that the codec's views point into is still
    // unchanged.
    RunBuffer::encode(codec_, record_keys_);
    keyed.prefix = record_keys_.prefix;
    keyed.complete = record_keys_.complete;
    if (!keyed.complete) {
      keyed.keys_begin = static_cast<std::uint32_t>(keys_.size());
      keys_.append(record_keys_.encoded);
      keyed.keys_end = static_cast<std::uint32_t>(keys_.size());
    }
    // Offsets first, memory later: the sum of the block sizes is known only after the last record,
    // and one place call then takes them all.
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
    // Only the last record can be short of fields; it gets no block, so whole_ becomes false
    // below.
    if (keyed.fields < needed) break;
    const std::string_view text = stored_text(i);
    const std::string_view keys = encoded_keys(i);
    RunBuffer::write_block(at + keyed.block, text, keys);
    // The entry points into the blocks' memory, so it holds only while blocks_ or a copy of it
    // lives.
    entries_.push_back(
        PrefixEntry{{keyed.prefix.high, keyed.prefix.middle, keyed.prefix.low}, at + keyed.block});
    sums_.costs += RunBuffer::cost(text.size(), keys.size());
    sums_.read += keyed.read_size;
    sums_.stored += text.size();
    sums_.held += RunBuffer::stored_bytes(text.size(), keys.size());
    sums_.all_complete = sums_.all_complete && keyed.complete;
  }
  whole_ = entries_.size() == records_.size();
  // Set after all that can throw: if memory runs out on the way, blocks_raw_ stays null and whole_
  // false, as reset at the start.
  blocks_raw_ = at;
  blocks_ = std::move(blocks);
}

std::string_view InputChunk::stored_text(std::size_t i) const {
  const Keyed& keyed = records_[i];
  // The same offsets mean different strings: `changed` tells which of the two they were taken
  // from.
  const std::string& from = keyed.changed ? changed_ : text_;
  return std::string_view(from).substr(keyed.text_begin, keyed.text_end - keyed.text_begin);
}

std::string_view InputChunk::encoded_keys(std::size_t i) const {
  const Keyed& keyed = records_[i];
  return std::string_view(keys_).substr(keyed.keys_begin, keyed.keys_end - keyed.keys_begin);
}

}  // namespace kelvorin
