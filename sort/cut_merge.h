// The last merge of a sort's work files on every worker: the merge's order
// cut into ranges at points taken from the files' indexes, each range merged
// by a task of the pool into memory, the ranges written to the output in
// order. The same bytes, console lines and failures as one merge_files.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "records/files/console.h"
#include "records/files/env.h"
#include "records/keys/key_table.h"
#include "records/task_pool.h"
#include "sort/merge_files.h"

namespace kelvorin {

// The bytes of sorted text a range should hold when the caller gives none.
inline constexpr std::size_t kDefaultRangeBytes = std::size_t{1} << 20;

// Whether cut_merge can merge the inputs: each has its index and its count
// of records.
bool can_cut(std::span<const MergeInput> inputs);

// Up to `ranges` - 1 points, in increasing order, that cut the merge of the
// inputs into ranges of about equal records, estimated from the blocks of
// their indexes. A point lies between distinct keys, so that equal keys stay
// in one range, unless the records of one key would fill more than half a
// range: such a key is cut at its blocks' starts (by input, then place),
// which keeps the order of equal keys as well.
std::vector<MergeCut> plan_cuts(std::span<const MergeInput> inputs, std::size_t ranges);

// merge_files of `inputs` (each can_cut) into output.writer, which must be
// given and takes text, or into output.records, which takes each range whole, with ranges of about
// `range_bytes` of the inputs' bytes (0: kDefaultRangeBytes) merged on `pool`; at most `at_once`
// ranges are merged or held in memory at once (each range's task has every input open). The failure
// reported is the one that comes first in the output's order.
MergeCode cut_merge(Env& env, std::span<const MergeInput> inputs, const MergeOutput& output,
                    const KeyTable& keys, Console& console, const std::atomic<bool>* stop,
                    TaskPool& pool, std::size_t range_bytes, std::size_t at_once,
                    std::string& reason, MergeWritten& written);

}  // namespace kelvorin
