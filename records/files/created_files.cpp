/*
 * Keeps a list of the paths a job has made, guarded by one mutex, so that a clean-up on another
 * thread can undo exactly those. A successful creation adds an entry, and forgetting or removing
 * the path takes it out. The final clean-up empties the list and sets closed_, which is not reset.
 * Removal failures gather in warnings_, which outlives the entries they came from.
 */
#include "records/files/created_files.h"

#include <algorithm>
#include <cerrno>

#include "records/reasons.h"

namespace kelvorin {

IoStatus CreatedFiles::create(Env& env, const std::filesystem::path& path, CreateMode mode,
                              std::unique_ptr<WritableFile>& file, mode_t permissions) {
  const std::lock_guard lock(mutex_);
  // Done before the closed_ check, so that a refused creation hands back no earlier file.
  file.reset();
  if (closed_) return IoStatus::error(ECANCELED);
  // Room first: once the file exists, recording it must not fail.
  entries_.reserve(entries_.size() + 1);
  const IoStatus status = env.create(path, mode, file, permissions);
  if (status.ok()) entries_.push_back({path, false});
  return status;
}

IoStatus CreatedFiles::make_dir(Env& env, const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  if (closed_) return IoStatus::error(ECANCELED);
  entries_.reserve(entries_.size() + 1);
  const IoStatus status = env.make_dir(path);
  if (status.ok()) entries_.push_back({path, true});
  return status;
}

void CreatedFiles::forget(const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
}

bool CreatedFiles::contains(const std::filesystem::path& path) const {
  const std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& entry) { return entry.path == path; });
}

IoStatus CreatedFiles::unlink(Env& env, const Entry& entry) {
  return entry.directory ? env.remove_dir(entry.path) : env.remove(entry.path);
}

bool CreatedFiles::remove_locked(Env& env, const Entry& entry) {
  return note_removal_locked(entry, unlink(env, entry));
}

bool CreatedFiles::note_removal_locked(const Entry& entry, const IoStatus& status) {
  // Already gone is what was wanted. A folder that still holds a file was
  // told of with that file (or holds one kept for a look).
  if (status.ok() || status.code() == ENOENT) return true;
  if (entry.directory && status.code() == ENOTEMPTY) return false;
  warnings_.push_back(reasons::cannot_remove(entry.path, status.message()));
  return false;
}

bool CreatedFiles::remove(Env& env, const std::filesystem::path& path) {
  auto find = [&] {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.path == path; });
  };
  // A copy, because the vector may shift or be emptied while the lock is off during the removal.
  Entry entry;
  {
    const std::lock_guard lock(mutex_);
    const auto found = find();
    // A path that was not recorded counts as done, and the disk is left untouched.
    if (found == entries_.end()) return true;
    entry = *found;
  }
  const IoStatus status = unlink(env, entry);
  const std::lock_guard lock(mutex_);
  // Searched again, since the earlier iterator may no longer be valid.
  const auto found = find();
  // Gone already: a clean-up removed it meanwhile and spoke of any failure.
  if (found == entries_.end()) return true;
  entries_.erase(found);
  return note_removal_locked(entry, status);
}

void CreatedFiles::remove_all(Env& env) {
  const std::lock_guard lock(mutex_);
  // Set under the lock: a creation waiting for it then sees closed_ and gives ECANCELED.
  closed_ = true;
  // Newest first, so a folder recorded before its files is empty when its turn comes.
  std::for_each(entries_.rbegin(), entries_.rend(),
                [&](const Entry& entry) { remove_locked(env, entry); });
  entries_.clear();
}

std::vector<std::string> CreatedFiles::warnings() const {
  const std::lock_guard lock(mutex_);
  return warnings_;
}

}  // namespace kelvorin
