// Names of the sort's work files, and the list of the work files the running
// job has made. Only files on that list are ever removed: a user's own
// SORTWORK.00 or SORTWORK.123 stays, whatever happens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvorin {

inline constexpr std::string_view kMergeWorkFileName = "SORTWORK.MRG";

// "SORTWORK.<n>" inside dir; the bare name for the current directory.
std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n);

// True for "SORTWORK." followed by one or more digits, and for "SORTWORK.MRG".
bool is_work_file_name(std::string_view file_name);

// The process-wide list of files the running job created. The sort notes a
// work file before creating it and forgets it once removed; thread-safe.
void note_work_file(const std::filesystem::path& path);
void forget_work_file(const std::filesystem::path& path);

// Removes a noted file and forgets it. Empty on success (or when it is gone
// already), else the reason: "cannot remove PATH: reason".
std::string remove_work_file(const std::filesystem::path& path);

// Removes every noted file: the last-resort clean-up after a stop request
// the job did not honour in time. Failures are ignored.
void remove_noted_work_files();

}  // namespace kelvorin
