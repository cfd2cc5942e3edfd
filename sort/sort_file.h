// The external sort: reads the input, sorts runs in memory, spills full runs
// to numbered work files and merges them back into the sorted output the
// caller hands it (a file, or the pipe into the compaction).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/files/env.h"
#include "records/files/text_file.h"
#include "records/keys/key_table.h"
#include "records/record_sink.h"
#include "records/result.h"
#include "sort/sort_options.h"

namespace kelvorin {

// Result codes of sort_file; the window's messages depend on their values.
enum class SortCode {
  kOk = 0,
  kInputNotOpened = 1,    // the input cannot be opened
  kSortedFileFailed = 2,  // the sorted file cannot be created or written whole
  kWorkFileFailed = 3,    // a work file cannot be created or written
  kMergeFailed = 4,       // a merge or copy of the work files failed
  kRecordTooShort = 5,    // a record has fewer fields than keys
  kOtherFailure = 6,      // memory, a read error on the input
  kInterrupted = 7,       // options.stop was set
};

using SortResult = Result<SortCode>;

struct SortCounts {
  std::int64_t total_records = 0;   // records read
  std::int64_t workfile_count = 0;  // runs spilled to work files
  // Lines the user should read though the sort succeeded (an input that
  // shrank while it was read, or ended at a Ctrl-Z with bytes after it).
  std::vector<std::string> warnings;
};

// Where the sorted records go: a file or stream the caller made, or a sink
// that takes them in blocks of whole records (then `file` is not used), and
// the name console lines and reasons give it.
struct SortedOutput {
  std::unique_ptr<WritableFile> file;
  std::filesystem::path name;
  RecordSink* records = nullptr;
};

// Sorts the records of `input` (open, at the line numbered
// options.first_line_number; read to its end and closed here; `input_name`
// in reasons) by `keys` into `sorted`, written in options.sorted_line_end
// and closed once every record is in it. After a failure `sorted` is
// dropped without closing (a pipe's reader sees the failure), and the work
// files this call created are removed; the input is never changed. The
// counters are set to 0 first.
SortResult sort_file(TextReader& input, const std::filesystem::path& input_name,
                     SortedOutput sorted, const KeyTable& keys, SortCounts& counts,
                     const SortOptions& options);

// The same from the file at input_path into a file created (or emptied) at
// sorted_path once the input is open.
SortResult sort_file(const std::filesystem::path& input_path,
                     const std::filesystem::path& sorted_path, const KeyTable& keys,
                     SortCounts& counts, const SortOptions& options);

}  // namespace kelvorin
