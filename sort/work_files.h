// Names of the sort's work files. The sort removes exactly the files it
// created (records/created_files.h); no shell is involved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kelvorin {

inline constexpr std::string_view kMergeWorkFileName = "SORTWORK.MRG";

// The file `name` inside dir; in the current directory the bare name, as the
// console lines show it.
std::filesystem::path work_file_path(const std::filesystem::path& dir, std::string_view name);

// "SORTWORK.<n>" inside dir.
std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n);

// True for "SORTWORK." followed by one or more digits, and for "SORTWORK.MRG".
bool is_work_file_name(std::string_view file_name);

}  // namespace kelvorin
