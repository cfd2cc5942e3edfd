// Grouping as the input is read: records whose keys compare equal are taken
// together by a hash of their sort form, in the order they come, so that no
// record is sorted, spilled or merged. Only the groups are sorted, at the
// end. The output is the bytes the sort and the compaction would write,
// because within keys that compare equal the sort keeps the input's order:
// each total adds the same values in the same order, and a change of key
// text within equal keys still starts a new group.
//
// It takes on only what it can finish exactly as they would: at the first
// sign of anything else (a record too short, a total that overflows, a read
// failure, a Ctrl-Z, an input that changed size, a stop, or more groups than
// pay or fit the budget) it gives up, writes nothing, and the caller reads
// the input again from its start through the sort.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "compaction/compact_file.h"
#include "records/files/console.h"
#include "records/files/text_file.h"
#include "records/keys/key_table.h"
#include "records/task_pool.h"

namespace kelvorin {

struct GroupInputOptions {
  // The sort keys (their order) and the compaction's options: its key parts,
  // dialect, first line, totals (every reading of the items) and
  // stop flag. compact.pool is not used: `pool` is.
  const KeyTable* keys = nullptr;
  CompactOptions compact;
  TaskPool* pool = nullptr;
  // The memory the groups may take at most (the job's budget).
  std::size_t memory_budget = 0;
  // The records read so far, every 65,536, as the sort reports them.
  std::function<void(std::int64_t records)> progress;
  // Diagnostic lines, as the sort writes them for a job without work files.
  Console* console = nullptr;
};

// Whether a job with these options can be grouped here at all.
bool can_group_input(const GroupInputOptions& options);

enum class GroupOutcome {
  kGrouped,  // the output is written (or failed: `result` says), counts set
  kGaveUp,   // nothing written; the input must be read again from its start
};

// Reads `input` (open, past any header) to its end, keeping it open, and on
// kGrouped writes the groups to `output` (open, the first line first) and
// closes it: `result` and `counts` are then the compaction's, `records` the
// records read. Reasons name `output_name`.
GroupOutcome group_input(TextReader& input, TextWriter& output,
                         const std::filesystem::path& output_name, std::span<const int> keys,
                         std::span<const int> items, const GroupInputOptions& options,
                         std::int64_t& records, CompactCounts& counts, CompactResult& result);

}  // namespace kelvorin
