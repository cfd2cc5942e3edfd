#include "sort/work_files.h"

#include <algorithm>
#include <string>

namespace kelvorin {
namespace {

constexpr std::string_view kRunFilePrefix = "SORTWORK.";

}  // namespace

std::filesystem::path work_file_path(const std::filesystem::path& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::filesystem::path(name);
  return dir / name;
}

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

}  // namespace kelvorin
