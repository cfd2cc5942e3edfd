// The k-way merge of sorted work files: one pass, a loser tree over the inputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/files/console.h"
#include "records/files/env.h"
#include "records/files/text_file.h"
#include "records/keys/key_table.h"
#include "records/record_sink.h"
#include "sort/run_file.h"

namespace kelvorin {

enum class MergeCode {
  kOk = 0,
  kOpenFailed = 1,   // an input cannot be opened or the output created
  kReadFailed = 2,   // reading an input failed, it is damaged or out of order,
                     // or it gave back another number of records than was
                     // written to it
  kWriteFailed = 3,  // writing or closing the output failed
  kStopped = 4,      // the stop flag was set
};

// A work file (run_file.h) to merge.
struct MergeInput {
  std::filesystem::path path;
  std::int64_t records = -1;        // records written to it; -1: not checked
  std::uint64_t bytes = 0;          // its size as written: nothing beyond it is read
  RunFileOwner owner{};             // what its head must name
  const RunIndex* index = nullptr;  // its blocks, when known: a cut merge needs them
};

struct MergeOutput {
  std::filesystem::path path;
  std::filesystem::path name;         // what the console lines call it; empty: path
  LineEnd line_end = LineEnd::kCrLf;  // of text
  RunFormat format = RunFormat::kText;
  RunFileOwner owner{};  // of kRecords: what its head names
  // A file the caller made (`path` then only names it in reasons): written
  // and closed by the merge, never created.
  TextWriter* writer = nullptr;
  // Of text: when set, the records go to it in blocks (records/record_sink.h)
  // instead of any file; `path` then only names it.
  RecordSink* records = nullptr;
  std::size_t block_bytes = 0;  // of kRecords: its blocks' size (0: the format's)
};

// What a merge wrote: its records, and the output's size (a work file's, for
// its reader).
struct MergeWritten {
  std::int64_t records = 0;
  std::uint64_t bytes = 0;
  RunIndex index{};  // of a work file written
};

// Merges the inputs, each sorted by `keys`, into `output`. On equal keys the
// record of the earlier input goes first. Each record written must not go
// before the one written ahead of it: an input out of order fails the merge,
// named. The output is created only after every input opened. Console lines:
// "merge outfile=<output>" first, "<input> EOF" for each input that ends
// while another still has records, and "merge=<records written>" at the end
// of a successful merge; "Merge open error <file>" for a file that cannot be
// opened or created. `reason` receives one line naming the file on failure.
MergeCode merge_files(Env& env, std::span<const MergeInput> inputs, const MergeOutput& output,
                      const KeyTable& keys, Console& console, const std::atomic<bool>* stop,
                      std::string& reason, MergeWritten& written);

// A point in the merge's order, where two ranges of a cut merge meet: the
// records go by their keys, equal keys by input, then by their place in it.
// With `input` < 0 the point is before every record of these keys (the ranges
// meet between distinct keys); else it is before record `record` (counted
// from 0) of that input, whose keys these are.
struct MergeCut {
  KeyCodec::Prefix prefix;
  std::string keys;  // empty when the prefix holds them whole
  int input = -1;
  std::int64_t record = 0;
};

// What one range of a cut merge gave: its records' text lines, each ended by
// the output's line end, and the inputs whose last record is among them, in
// the order they ended.
struct RangeOutput {
  std::string text;
  std::vector<std::size_t> ended;
  std::int64_t records = 0;
  const MergeInput* unopened = nullptr;  // after kOpenFailed, the input
};

// Memory for the blocks of the readers of many merge_range calls, taken once
// and handed from one to the next. Safe to use from many threads.
class ReadBuffers {
 public:
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
  };
  // One given back before, or none (a reader then takes its own).
  Buffer take();
  void give(Buffer buffer);

 private:
  std::mutex mutex_;
  std::vector<Buffer> free_;
};

// Merges the records of `inputs` from the point `lower` (nullptr: from the
// first) up to the point `upper` (nullptr: to the last) into `out`, as
// merge_files would write them (out.text is emptied first but keeps its
// memory); each input is read from the block of its index before `lower`,
// every input must have its index and record count. The readers' memory
// comes from `buffers` and goes back there, when given.
// Writes no console line; `reason` names the file on failure (kOpenFailed:
// the file that cannot be opened, in the words of merge_files).
MergeCode merge_range(Env& env, std::span<const MergeInput> inputs, const MergeCut* lower,
                      const MergeCut* upper, const KeyCodec& codec, std::string_view line_end,
                      const std::atomic<bool>* stop, std::string& reason, RangeOutput& out,
                      ReadBuffers* buffers = nullptr);

}  // namespace kelvorin
