#include "sort/merge_cascade.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <deque>
#include <exception>
#include <span>
#include <string>
#include <utility>

#include "records/reasons.h"
#include "sort/cut_merge.h"
#include "sort/merge_files.h"

namespace kelvorin {
namespace {

// Descriptors the process has open now, or -1 when that cannot be told.
int open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", which are directory entries but not descriptors.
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

SortResult merge_result(MergeCode code, std::string& reason) {
  switch (code) {
    case MergeCode::kOk:
      return {};
    case MergeCode::kStopped:
      return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
    default:
      return {SortCode::kMergeFailed, std::move(reason)};
  }
}

bool stopped(const SortOptions& options) {
  return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
}

// One merge of a pass: neighbouring files into a new work file, its console
// lines kept until the pass ends when it runs beside others.
struct GroupMerge {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t number = 0;
  StringConsole console;
  SortResult result;
  MergeWritten written;
  std::exception_ptr error;
  bool skipped = false;  // not started: another had failed
};

SortResult merge_group(std::span<const MergeInput> group, std::int64_t number, RunFiles& run_files,
                       const KeyTable& keys, Console& console, Env& env, const SortOptions& options,
                       MergeWritten& written) {
  if (stopped(options)) return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
  const std::filesystem::path output = run_files.path(number);
  std::unique_ptr<WritableFile> made;
  if (const IoStatus status = run_files.create(number, made); !status.ok()) {
    console_printf(console, "merge outfile=%s\n", output.c_str());
    console_printf(console, "Merge open error %s\n", output.c_str());
    return {SortCode::kMergeFailed, reasons::cannot_create(output, status.message())};
  }
  TextWriter writer(env, LineEnd::kLf);
  writer.adopt(std::move(made));
  MergeOutput target{output, {}, LineEnd::kLf, RunFormat::kRecords, run_files.owner(number)};
  target.writer = &writer;
  target.block_bytes = options.work_block_bytes;
  std::string reason;
  return merge_result(merge_files(env, group, target, keys, console, options.stop, reason, written),
                      reason);
}

}  // namespace

namespace {

// The workers a pool needs for the last merge to be cut into ranges.
constexpr std::size_t kLeastCutWorkers = 4;

// Descriptors the process may still open, beside a few to spare (a merge's
// output, a file of a clean-up, one more); -1 when there is no telling.
long long descriptors_free() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  const int open = open_descriptors();
  if (open < 0) return -1;
  constexpr int kReserve = 3;
  return std::max(static_cast<long long>(limit.rlim_cur) - open - kReserve, 0LL);
}

// Merges of `width` inputs each that may have their files open at once, at
// most `wanted`, at least 1.
std::size_t merges_at_once(std::size_t width, std::size_t wanted) {
  const long long room = descriptors_free();
  if (room < 0) return std::max<std::size_t>(wanted, 1);
  return std::clamp<std::size_t>(static_cast<std::size_t>(room) / (width + 1), 1,
                                 std::max<std::size_t>(wanted, 1));
}

}  // namespace

int merge_width(int wanted) {
  wanted = std::max(wanted, 2);
  const long long room = descriptors_free();
  if (room < 0) return wanted;
  return static_cast<int>(std::clamp<long long>(room, 2, wanted));
}

SortResult merge_runs(std::vector<RunFile> files, const SortedTarget& sorted,
                      const std::filesystem::path& sorted_name, RunFiles& run_files,
                      std::int64_t next_number, const KeyTable& keys, Console& console, Env& env,
                      const SortOptions& options, TaskPool* pool) {
  if (pool != nullptr && pool->workers() == 0) pool = nullptr;
  std::stable_sort(files.begin(), files.end(), [](const RunFile& a, const RunFile& b) {
    return a.run != b.run ? a.run > b.run : a.seq < b.seq;
  });
  std::vector<MergeInput> inputs;
  inputs.reserve(files.size());
  for (const RunFile& file : files) {
    inputs.push_back(
        {file.path, file.records, file.bytes, run_files.owner(file.number), &file.index});
  }
  const auto fan_in = static_cast<std::size_t>(merge_width(options.merge_fan_in));
  const std::int64_t merges_total = count_merges(inputs.size(), fan_in);
  std::int64_t merges_done = 0;
  std::deque<RunIndex> indexes;  // of the files the passes write
  while (inputs.size() > fan_in) {
    // The pass's merges run side by side; a merge that fails keeps those not
    // started from starting, and its console lines end the pass's.
    std::deque<GroupMerge> groups;
    for (std::size_t begin = 0; begin < inputs.size(); begin += fan_in) {
      const std::size_t end = std::min(begin + fan_in, inputs.size());
      if (end - begin == 1) continue;
      GroupMerge& group = groups.emplace_back();
      group.begin = begin;
      group.end = end;
      group.number = next_number++;
    }
    std::atomic<bool> failed{false};
    {
      TaskGroup tasks(pool);
      // As many as the threads, and the open files, allow.
      const std::size_t at_once = pool != nullptr ? merges_at_once(fan_in, pool->workers() + 1) : 1;
      std::size_t running = 0;
      for (GroupMerge& group : groups) {
        if (running == at_once) {
          tasks.wait();
          running = 0;
        }
        ++running;
        if (failed.load(std::memory_order_relaxed)) {
          group.skipped = true;
          continue;
        }
        if (options.merge_progress) options.merge_progress(merges_done, merges_total);
        ++merges_done;
        tasks.run([&, &group = group] {
          try {
            if (failed.load(std::memory_order_relaxed)) {
              group.skipped = true;
            } else {
              group.result = merge_group(
                  {inputs.data() + group.begin, group.end - group.begin}, group.number, run_files,
                  keys, pool != nullptr ? group.console : console, env, options, group.written);
            }
          } catch (...) {
            group.error = std::current_exception();
          }
          if (!group.result.ok() || group.error) failed.store(true, std::memory_order_relaxed);
        });
      }
    }
    // The first failure in the files' order is the one reported.
    for (GroupMerge& group : groups) {
      if (group.skipped) continue;
      console.write(group.console.text());
      if (group.error) std::rethrow_exception(group.error);
      if (!group.result.ok()) return std::move(group.result);
    }
    std::vector<MergeInput> next;
    std::size_t g = 0;
    for (std::size_t begin = 0; begin < inputs.size(); begin += fan_in) {
      if (std::min(begin + fan_in, inputs.size()) - begin == 1) {
        next.push_back(inputs[begin]);
        continue;
      }
      GroupMerge& group = groups[g++];
      // Merged: the group's files are no longer needed.
      for (std::size_t i = group.begin; i < group.end; ++i) run_files.remove(inputs[i].path);
      const RunIndex& index = indexes.emplace_back(std::move(group.written.index));
      next.push_back({run_files.path(group.number), group.written.records, group.written.bytes,
                      run_files.owner(group.number), &index});
    }
    inputs = std::move(next);
  }
  if (stopped(options)) return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
  if (options.merge_progress) options.merge_progress(merges_done, merges_total);
  MergeWritten written;
  MergeOutput target{sorted_name, sorted_name, options.sorted_line_end};
  target.writer = sorted.writer;
  target.records = sorted.records;
  std::string reason;
  const std::size_t range_bytes =
      options.merge_range_bytes > 0 ? options.merge_range_bytes : kDefaultRangeBytes;
  std::uint64_t bytes = 0;
  for (const MergeInput& input : inputs) bytes += input.bytes;
  // Ranges merged or waiting to be written at once: twice the threads, as
  // the open files allow, and as many as half the budget holds but at least
  // two (each has a block of every input and its text; the records' memory
  // is given back by now). On fewer than four workers the compaction's
  // pieces take the cores the ranges would use, and the ranges gain
  // nothing (ten customers and 60 fields at 5M on -j 2: the same time):
  // one merge.
  const std::size_t range_memory = inputs.size() * kRunBlockBytes + 2 * range_bytes;
  const std::size_t in_budget =
      std::max<std::size_t>(effective_memory_budget(options.memory_budget) / 2 / range_memory, 2);
  const std::size_t at_once =
      pool != nullptr && pool->workers() >= kLeastCutWorkers
          ? merges_at_once(inputs.size(), std::min(2 * (pool->workers() + 1), in_budget))
          : 1;
  // One thread, too little to share, or files for one merge only: one merge.
  if (at_once < 2 || inputs.size() < 2 || bytes < 2 * range_bytes || !can_cut(inputs)) {
    return merge_result(
        merge_files(env, inputs, target, keys, console, options.stop, reason, written), reason);
  }
  return merge_result(cut_merge(env, inputs, target, keys, console, options.stop, *pool,
                                range_bytes, at_once, reason, written),
                      reason);
}

}  // namespace kelvorin
