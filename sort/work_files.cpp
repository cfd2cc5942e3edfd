#include "sort/work_files.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace kelvorin {
namespace {

constexpr std::string_view kRunFilePrefix = "SORTWORK.";

// The current directory gives the bare name, as the console lines show it.
std::filesystem::path work_file_path(const std::filesystem::path& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::filesystem::path(name);
  return dir / name;
}

}  // namespace

std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n) {
  return work_file_path(dir, std::string(kRunFilePrefix) + std::to_string(n));
}

bool is_work_file_name(std::string_view file_name) {
  if (file_name == kMergeWorkFileName) return true;
  if (!file_name.starts_with(kRunFilePrefix)) return false;
  const std::string_view suffix = file_name.substr(kRunFilePrefix.size());
  return !suffix.empty() &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void remove_work_files(const std::filesystem::path& dir) {
  remove_work_files(dir, {});
}

void remove_work_files(const std::filesystem::path& dir, const std::filesystem::path& keep) {
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  // Collect first: removing while the directory is read may skip entries.
  std::vector<std::filesystem::path> doomed;
  std::error_code error;
  std::filesystem::directory_iterator it(where, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (is_work_file_name(it->path().filename().native()) && !it->is_directory(ignored)) {
      doomed.push_back(it->path());
    }
  }
  for (const std::filesystem::path& path : doomed) {
    std::error_code ignored;
    if (!keep.empty() && std::filesystem::equivalent(path, keep, ignored)) continue;
    std::filesystem::remove(path, ignored);
  }
}

void remove_created_work_files(const std::filesystem::path& dir, std::int64_t run_files,
                               bool merge_file) {
  std::error_code ignored;
  for (std::int64_t n = 0; n < run_files; ++n) {
    std::filesystem::remove(run_file_path(dir, n), ignored);
  }
  if (merge_file) std::filesystem::remove(merge_file_path(dir), ignored);
}

std::filesystem::path merge_file_path(const std::filesystem::path& dir) {
  return work_file_path(dir, kMergeWorkFileName);
}

}  // namespace kelvorin
