#include "sort/work_files.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "records/failure_reason.h"

namespace kelvorin {
namespace {

constexpr std::string_view kRunFilePrefix = "SORTWORK.";

std::mutex& noted_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::filesystem::path>& noted_files() {
  static std::vector<std::filesystem::path> files;
  return files;
}

}  // namespace

std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n) {
  const std::string name = std::string(kRunFilePrefix) + std::to_string(n);
  if (dir.empty() || dir == ".") return std::filesystem::path(name);
  return dir / name;
}

bool is_work_file_name(std::string_view file_name) {
  if (file_name == kMergeWorkFileName) return true;
  if (!file_name.starts_with(kRunFilePrefix)) return false;
  const std::string_view suffix = file_name.substr(kRunFilePrefix.size());
  return !suffix.empty() &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void note_work_file(const std::filesystem::path& path) {
  const std::lock_guard lock(noted_mutex());
  noted_files().push_back(path);
}

void forget_work_file(const std::filesystem::path& path) {
  const std::lock_guard lock(noted_mutex());
  std::erase(noted_files(), path);
}

std::string remove_work_file(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) return describe("cannot remove", path, error.message());
  forget_work_file(path);
  return {};
}

void remove_noted_work_files() {
  const std::lock_guard lock(noted_mutex());
  for (const std::filesystem::path& path : noted_files()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  noted_files().clear();
}

}  // namespace kelvorin
