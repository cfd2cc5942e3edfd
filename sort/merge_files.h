// The k-way merge of sorted work files: one pass, a loser tree over the inputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "records/console.h"
#include "records/env.h"
#include "records/key_table.h"
#include "records/text_file.h"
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
  std::int64_t records = -1;  // records written to it; -1: not checked
  std::uint64_t bytes = 0;    // its size as written: nothing beyond it is read
  RunFileOwner owner{};       // what its head must name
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
};

// What a merge wrote: its records, and the output's size (a work file's, for
// its reader).
struct MergeWritten {
  std::int64_t records = 0;
  std::uint64_t bytes = 0;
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

}  // namespace kelvorin
