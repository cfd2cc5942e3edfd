// The multi-run ending of the sort: the run files merged one by one into the
// sorted file through SORTWORK.MRG, from the last run back to run 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "records/console.h"
#include "records/env.h"
#include "records/key_table.h"
#include "sort/sort_file.h"

namespace kelvorin {

using MergeProgress = std::function<void(std::int64_t merges_done, std::int64_t merges_total)>;

struct CascadeFiles {
  std::filesystem::path work_dir;
  std::filesystem::path sorted_path;
  std::filesystem::path input_path;  // SORTWORK.MRG must never be the input
  std::int64_t last_run = 0;         // W: run files SORTWORK.0 to SORTWORK.W exist
};

// With W = 1 one merge of SORTWORK.0 and SORTWORK.1; with W > 1 SORTWORK.W is
// copied to SORTWORK.MRG, then for d = W-1 down to 0 SORTWORK.MRG and
// SORTWORK.d are merged into the sorted file, which is copied back to
// SORTWORK.MRG between merges. Equal records of later runs come first (W > 1).
// Returns SortCode::kOk, kMergeFailed, kWorkFileFailed or kInterrupted;
// `created` is told of SORTWORK.MRG as soon as it exists.
SortResult merge_run_files(Env& env, const CascadeFiles& files, const KeyTable& keys,
                           Console& console, const std::atomic<bool>* stop,
                           const MergeProgress& progress,
                           const std::function<void(const std::filesystem::path&)>& created);

}  // namespace kelvorin
