// The merge of a sort's work files into its sorted output: one k-way merge,
// or passes of neighbouring files into new work files first when there are
// more files than one merge may read at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "records/files/console.h"
#include "records/files/env.h"
#include "records/files/text_file.h"
#include "records/keys/key_table.h"
#include "records/task_pool.h"
#include "sort/sort_file.h"
#include "sort/sort_options.h"
#include "sort/work_files.h"

namespace kelvorin {

// Files one merge may read at once: `wanted`, but never more than the
// process's limit of open files leaves room for (beside the files already
// open, the merge's output and a few to spare), and at least 2.
int merge_width(int wanted);

// Where the last merge puts the sorted records: text into `writer` (made
// already; written and closed by the merge), or, when `records` is set,
// whole records handed to it in blocks.
struct SortedTarget {
  TextWriter* writer = nullptr;
  RecordSink* records = nullptr;
};

// Merges `files` into `sorted`, whose console and reason name is `sorted_name`: equal keys of a
// later run first, of one run in input order. Beyond merge_width(options.merge_fan_in) files,
// groups of neighbours in that order are merged into new work files numbered from `next_number`
// first; each group's files are removed once merged. Merge progress goes to options.merge_progress,
// called on this thread before each merge starts. With `pool` (and workers in it) the merges of a
// pass run side by side, and with four workers or more the last merge is cut into ranges
// (sort/cut_merge.h): the same bytes and console lines.
SortResult merge_runs(std::vector<RunFile> files, const SortedTarget& sorted,
                      const std::filesystem::path& sorted_name, RunFiles& run_files,
                      std::int64_t next_number, const KeyTable& keys, Console& console, Env& env,
                      const SortOptions& options, TaskPool* pool = nullptr);

}  // namespace kelvorin
