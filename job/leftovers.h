// What earlier jobs left behind: the private work folders of a job that was
// killed (or that kept its intermediate file for a look), and the temporary
// outputs of a killed job. The next job removes them and says so in one line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/env.h"

namespace kelvorin {

// Removes every private work folder in work_dir (sort/work_files.h) that is
// a real directory of this user, with the work files in it. Only for a
// caller that holds the work directory's lock: no living job uses them then.
// Appends to `lines` one line saying what went ("removed 177 files (199 MB)
// that an earlier job left in /tmp") and one for each removal that failed.
void remove_dead_work_folders(Env& env, const std::filesystem::path& work_dir,
                              std::vector<std::string>& lines);

// Removes the regular files of this user in `dir` named `prefix` followed
// by "<pid>-<n>" whose process has ended: the temporary outputs of a killed
// job. Appends lines as above.
void remove_dead_temporaries(Env& env, const std::filesystem::path& dir, std::string_view prefix,
                             std::vector<std::string>& lines);

}  // namespace kelvorin
