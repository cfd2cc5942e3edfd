// The external sort: reads the input, sorts runs in memory, spills full runs
// to numbered work files and merges them back into one sorted file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/key_table.h"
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
  bool input_bom = false;           // the input began with kUtf8ByteOrderMark, not read as data
};

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Sorts input_path by `keys` into sorted_path. The counters are set to 0 once
// the input is open. After a failure the work files this call created are
// removed; the input is never changed.
SortResult sort_file(const std::filesystem::path& input_path,
                     const std::filesystem::path& sorted_path, const KeyTable& keys,
                     SortCounts& counts, const SortOptions& options);

}  // namespace kelvorin
