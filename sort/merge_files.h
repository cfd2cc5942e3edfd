// The k-way merge of sorted files: one pass, a loser tree over the inputs.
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
  kReadFailed = 2,   // reading an input failed, or it gave back another number
                     // of records than was written to it
  kWriteFailed = 3,  // writing or closing the output failed
  kStopped = 4,      // the stop flag was set
};

struct MergeInput {
  std::filesystem::path path;
  std::int64_t records = -1;  // records written to it; -1: not checked
  RunFormat format = RunFormat::kText;
};

struct MergeOutput {
  std::filesystem::path path;
  std::filesystem::path name;         // what the console lines call it; empty: path
  LineEnd line_end = LineEnd::kCrLf;  // of text
  RunFormat format = RunFormat::kText;
  // A file the caller made (`path` then only names it in reasons): written
  // and closed by the merge, never created.
  TextWriter* writer = nullptr;
};

// Merges the inputs, each sorted by `keys`, into `output`. On equal keys the
// record of the earlier input goes first. The output is created only after
// every input opened. Console lines: "merge outfile=<output>" first, "<input>
// EOF" for each input that ends while another still has records, and
// "merge=<records written>" at the end of a successful merge; "Merge open
// error <file>" for a file that cannot be opened or created. `reason`
// receives one line naming the file on failure; `written` the records written.
MergeCode merge_files(Env& env, std::span<const MergeInput> inputs, const MergeOutput& output,
                      const KeyTable& keys, Console& console, const std::atomic<bool>* stop,
                      std::string& reason, std::int64_t& written);

// Two inputs, no count check, no stop.
MergeCode merge_files(Env& env, const std::filesystem::path& first,
                      const std::filesystem::path& second, const std::filesystem::path& output,
                      const KeyTable& keys, Console& console, std::string& reason);

}  // namespace kelvorin
