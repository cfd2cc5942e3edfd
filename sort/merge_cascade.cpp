#include "sort/merge_cascade.h"

#include <string>
#include <system_error>
#include <utility>

#include "sort/merge_files.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

bool stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

SortResult merge_failed(std::string reason) {
  return {kSortMergeFailed, std::move(reason)};
}

}  // namespace

SortResult merge_run_files(const CascadeFiles& files, const KeyTable& keys, Console& console,
                           const std::atomic<bool>* stop, const MergeProgress& progress,
                           bool& merge_file_created) {
  const std::int64_t last = files.last_run;
  std::string reason;
  const auto report = [&progress, last](std::int64_t done) {
    if (progress) progress(done, last);
  };
  if (last == 1) {
    report(0);
    if (merge_files(run_file_path(files.work_dir, 0), run_file_path(files.work_dir, 1),
                    files.sorted_path, keys, console, reason) != kMergeOk) {
      return merge_failed(std::move(reason));
    }
    return {};
  }
  const std::filesystem::path merged = merge_file_path(files.work_dir);
  std::error_code ignored;
  if (std::filesystem::equivalent(merged, files.input_path, ignored)) {
    return {kSortWorkFileFailed, "cannot create " + merged.native() + ": it is the input file"};
  }
  int result = copy_file(run_file_path(files.work_dir, last), merged, console, reason);
  merge_file_created = result != kMergeOpenFailed;
  if (result != kMergeOk) return merge_failed(std::move(reason));
  for (std::int64_t d = last - 1; d >= 0; --d) {
    if (stopped(stop)) return {kSortInterrupted, "sort interrupted"};
    report(last - 1 - d);
    result = merge_files(merged, run_file_path(files.work_dir, d), files.sorted_path, keys, console,
                         reason);
    if (result == kMergeOk && d > 0) result = copy_file(files.sorted_path, merged, console, reason);
    if (result != kMergeOk) return merge_failed(std::move(reason));
  }
  return {};
}

}  // namespace kelvorin
