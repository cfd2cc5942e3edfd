// Names of the sort's work files and their removal. The program removes them
// itself; no shell is involved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kelvorin {

inline constexpr std::string_view kMergeWorkFileName = "SORTWORK.MRG";

// "SORTWORK.<n>" inside dir.
std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n);

// True for "SORTWORK." followed by one or more digits, and for "SORTWORK.MRG".
bool is_work_file_name(std::string_view file_name);

// Removes every work file in dir (see is_work_file_name). Files of other names,
// such as SORTWORK.txt, stay. Failures are ignored: the sort does not depend on
// the removal.
void remove_work_files(const std::filesystem::path& dir);

// As above, but a work file that is the same file as `keep` stays: a user may
// sort a file that happens to carry a work file's name.
void remove_work_files(const std::filesystem::path& dir, const std::filesystem::path& keep);

// "SORTWORK.MRG" inside dir.
std::filesystem::path merge_file_path(const std::filesystem::path& dir);

// Removes SORTWORK.0 to SORTWORK.<run_files - 1> and, if merge_file is set,
// SORTWORK.MRG: the files one sort created, after it failed. Failures are ignored.
void remove_created_work_files(const std::filesystem::path& dir, std::int64_t run_files,
                               bool merge_file);

}  // namespace kelvorin
