#include "sort/merge_cascade.h"

#include <string>
#include <system_error>
#include <utility>

#include "records/reasons.h"
#include "sort/merge_files.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

bool stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

SortResult merge_failed(std::string reason) {
  return {SortCode::kMergeFailed, std::move(reason)};
}

}  // namespace

SortResult merge_run_files(Env& env, const CascadeFiles& files, const KeyTable& keys,
                           Console& console, const std::atomic<bool>* stop,
                           const MergeProgress& progress,
                           const std::function<void(const std::filesystem::path&)>& created) {
  const std::int64_t last = files.last_run;
  std::string reason;
  const auto report = [&progress, last](std::int64_t done) {
    if (progress) progress(done, last);
  };
  if (last == 1) {
    report(0);
    if (merge_files(env, run_file_path(files.work_dir, 0), run_file_path(files.work_dir, 1),
                    files.sorted_path, keys, console, reason) != MergeCode::kOk) {
      return merge_failed(std::move(reason));
    }
    return {};
  }
  const std::filesystem::path merged = merge_file_path(files.work_dir);
  if (env.same_file(merged, files.input_path)) {
    return {SortCode::kWorkFileFailed, reasons::cannot_create(merged, reasons::kIsTheInput)};
  }
  MergeCode result = copy_file(env, run_file_path(files.work_dir, last), merged, console, reason);
  if (result != MergeCode::kOpenFailed) created(merged);
  if (result != MergeCode::kOk) return merge_failed(std::move(reason));
  for (std::int64_t d = last - 1; d >= 0; --d) {
    if (stopped(stop)) return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
    report(last - 1 - d);
    result = merge_files(env, merged, run_file_path(files.work_dir, d), files.sorted_path, keys,
                         console, reason);
    if (result == MergeCode::kOk && d > 0)
      result = copy_file(env, files.sorted_path, merged, console, reason);
    if (result != MergeCode::kOk) return merge_failed(std::move(reason));
  }
  return {};
}

}  // namespace kelvorin
