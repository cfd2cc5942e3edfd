#include "sort/merge_cascade.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <span>
#include <string>
#include <utility>

#include "records/reasons.h"
#include "sort/merge_files.h"

namespace kelvorin {
namespace {

// Descriptors the process has open now, or -1 when that cannot be told.
int open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own
}

std::int64_t count_merges(std::size_t files, std::size_t fan_in) {
  std::int64_t merges = 0;
  while (files > fan_in) {
    merges += static_cast<std::int64_t>(files / fan_in);
    files = files / fan_in + files % fan_in;
  }
  return merges + 1;
}

SortResult merge_into(Env& env, std::span<const MergeInput> inputs, const MergeOutput& output,
                      const KeyTable& keys, Console& console, const SortOptions& options,
                      std::int64_t done, std::int64_t total, MergeWritten& written) {
  if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
    return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
  }
  if (options.merge_progress) options.merge_progress(done, total);
  std::string reason;
  switch (merge_files(env, inputs, output, keys, console, options.stop, reason, written)) {
    case MergeCode::kOk:
      return {};
    case MergeCode::kStopped:
      return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
    default:
      return {SortCode::kMergeFailed, std::move(reason)};
  }
}

}  // namespace

int merge_width(int wanted) {
  wanted = std::max(wanted, 2);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  const int open = open_descriptors();
  if (open < 0) return wanted;
  // The merge's output, a file of a clean-up, and one to spare.
  constexpr int kReserve = 3;
  const auto room = static_cast<long long>(limit.rlim_cur) - open - kReserve;
  return static_cast<int>(std::clamp<long long>(room, 2, wanted));
}

SortResult merge_runs(std::vector<RunFile> files, TextWriter& sorted,
                      const std::filesystem::path& sorted_name, RunFiles& run_files,
                      std::int64_t next_number, const KeyTable& keys, Console& console, Env& env,
                      const SortOptions& options) {
  std::stable_sort(files.begin(), files.end(), [](const RunFile& a, const RunFile& b) {
    return a.run != b.run ? a.run > b.run : a.seq < b.seq;
  });
  std::vector<MergeInput> inputs;
  inputs.reserve(files.size());
  for (const RunFile& file : files) {
    inputs.push_back({file.path, file.records, file.bytes, run_files.owner(file.number)});
  }
  const auto fan_in = static_cast<std::size_t>(merge_width(options.merge_fan_in));
  const std::int64_t merges_total = count_merges(inputs.size(), fan_in);
  std::int64_t merges_done = 0;
  while (inputs.size() > fan_in) {
    std::vector<MergeInput> next;
    for (std::size_t begin = 0; begin < inputs.size(); begin += fan_in) {
      const std::size_t end = std::min(begin + fan_in, inputs.size());
      if (end - begin == 1) {
        next.push_back(inputs[begin]);
        continue;
      }
      const std::int64_t number = next_number++;
      const std::filesystem::path output = run_files.path(number);
      std::unique_ptr<WritableFile> made;
      if (const IoStatus status = run_files.create(number, made); !status.ok()) {
        console_printf(console, "merge outfile=%s\n", output.c_str());
        console_printf(console, "Merge open error %s\n", output.c_str());
        return {SortCode::kMergeFailed, reasons::cannot_create(output, status.message())};
      }
      TextWriter writer(env, LineEnd::kLf);
      writer.adopt(std::move(made));
      const std::span<const MergeInput> group(inputs.data() + begin, end - begin);
      MergeWritten written;
      MergeOutput target{output, {}, LineEnd::kLf, RunFormat::kRecords, run_files.owner(number)};
      target.writer = &writer;
      if (SortResult merged = merge_into(env, group, target, keys, console, options, merges_done++,
                                         merges_total, written);
          !merged.ok()) {
        return merged;
      }
      // Merged: the group's files are no longer needed.
      for (const MergeInput& input : group) run_files.remove(input.path);
      next.push_back({output, written.records, written.bytes, run_files.owner(number)});
    }
    inputs = std::move(next);
  }
  MergeWritten written;
  MergeOutput target{sorted_name, sorted_name, options.sorted_line_end};
  target.writer = &sorted;
  return merge_into(env, inputs, target, keys, console, options, merges_done, merges_total,
                    written);
}

}  // namespace kelvorin
