// Checks that keep a job from reading and writing one file, and from taking a
// work file of the job itself as its input or output.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/files/env.h"

namespace kelvorin {

// True for two equal texts, and for two names of one existing file (relative
// and absolute, through a symbolic link, or a hard link).
bool names_same_file(Env& env, std::string_view first, std::string_view second);

// True when the path names "KELVORIN.WK" or a sort work file in work_dir
// (after resolving links and relative parts), or is, as an existing file, the
// same file as one of them.
bool is_job_work_file(Env& env, std::string_view path, const std::filesystem::path& work_dir);

}  // namespace kelvorin
