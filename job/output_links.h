// The links of an output path, followed as Linux follows them where its
// protected_symlinks rule is on, whether the system has it on or not: the
// job replaces the file a link points to by a rename of its own, so the
// system's rule never sees it.
#pragma once

#include <filesystem>
#include <string>

#include "records/files/env.h"

namespace kelvorin {

// True for a folder that every user may write and that has the sticky bit
// (/tmp): each user may remove or rename only their own entries in it.
inline bool is_shared_sticky(const FileInfo& folder) {
  return (folder.permissions & 01002) == 01002;
}

// Resolves every symbolic link on the way to `output` (in its folders and
// the last name), one name at a time, into `target`: a path without links,
// whose last names may not exist yet. A link in a shared sticky folder is
// followed only when its owner is the effective user or the folder's owner;
// any other link is followed. A link of /proc that names no path
// (/proc/self, a pipe of /dev/fd) stays in `target` for the system to follow.
//
// False with `error`, a text naming the link, when a link is not followed
// ("not following the link /tmp/out.csv of user 1001 in the world-writable
// sticky folder /tmp"), when there are more than 40 links, or when a name
// on the way cannot be looked at (the system's text). A name that does not
// exist ends the resolving: the rest is appended as it is.
bool follow_output_links(Env& env, const std::filesystem::path& output,
                         std::filesystem::path& target, std::string& error);

}  // namespace kelvorin
