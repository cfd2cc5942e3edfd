// The external sort: reads the input, sorts runs in memory, spills full runs
// to numbered work files and merges them back into one sorted file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "records/key_table.h"
#include "sort/sort_options.h"

namespace kelvorin {

// Result codes of sort_file.
inline constexpr int kSortOk = 0;
inline constexpr int kSortInputNotOpened = 1;  // the input cannot be opened
inline constexpr int kSortSortedFileFailed =
    2;                                         // the sorted file cannot be created or written whole
inline constexpr int kSortWorkFileFailed = 3;  // a work file cannot be created or written
inline constexpr int kSortMergeFailed = 4;     // a merge or copy of the work files failed
inline constexpr int kSortRecordTooShort = 5;  // a record has fewer fields than keys
inline constexpr int kSortOtherFailure = 6;    // memory, a read error on the input
inline constexpr int kSortInterrupted = 7;     // options.stop was set

struct SortCounts {
  std::int64_t total_records = 0;   // records read
  std::int64_t workfile_count = 0;  // runs spilled to work files
};

struct SortResult {
  int code = kSortOk;
  std::string reason;  // one line saying what failed, empty on success
  bool ok() const { return code == kSortOk; }
};

// Sorts input_path by `keys` into sorted_path. The counters are set to 0 once
// the input is open. After a failure the work files this call created are
// removed; the input is never changed.
SortResult sort_file(const std::filesystem::path& input_path,
                     const std::filesystem::path& sorted_path, const KeyTable& keys,
                     SortCounts& counts, const SortOptions& options);

}  // namespace kelvorin
