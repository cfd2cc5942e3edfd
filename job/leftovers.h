// What earlier jobs left behind: the private work folders of a job that was
// killed (or that kept its intermediate file for a look), and the temporary
// outputs of a killed job. The next job that comes across them removes them
// and says so in one line; what a living job holds a lock on stays.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/files/env.h"

namespace kelvorin {

// The part of a temporary output's name after the output's own name:
// ".<name>.kelvorin-<pid>-<n>".
inline constexpr std::string_view kTemporaryOutputSuffix = ".kelvorin-";

// Removes every private work folder in work_dir (sort/work_files.h) that is
// a real directory of this user that no process holds a lock on (its job
// has ended), with the work files and intermediate file in it; any other
// file in it stays, and so does the folder then. Appends to `lines` one line
// saying what went ("removed 177 files (199 MB) that an earlier job left in
// /tmp") and one for each removal that failed.
void remove_dead_work_folders(Env& env, const std::filesystem::path& work_dir,
                              std::vector<std::string>& lines);

// True for ".<name>.kelvorin-<pid>-<n>", the name of a temporary output.
bool is_temporary_output_name(std::string_view name);

// Removes the temporary outputs in `dir`, of whatever output name: the
// regular files of this user named as is_temporary_output_name() says that
// no process holds a lock on (a killed job's). Appends lines as above.
void remove_dead_temporaries(Env& env, const std::filesystem::path& dir,
                             std::vector<std::string>& lines);

}  // namespace kelvorin
