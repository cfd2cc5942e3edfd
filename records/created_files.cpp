/*
 * Keeps a mutex-guarded list of the paths a job has created, so that its clean-up deletes those
 * files and leaves others alone. Paths enter by add and leave by forget or remove; remove_all
 * works through a copy of the list by calling remove, which turns a failed deletion into a warning
 * line.
 */
#include "records/created_files.h"

#include <algorithm>
#include <cerrno>

#include "records/reasons.h"

namespace kelvorin {

void CreatedFiles::add(const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  paths_.push_back(path);
}

void CreatedFiles::forget(const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  std::erase(paths_, path);
}

bool CreatedFiles::contains(const std::filesystem::path& path) const {
  const std::lock_guard lock(mutex_);
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

bool CreatedFiles::remove(Env& env, const std::filesystem::path& path) {
  const IoStatus status = env.remove(path);
  const std::lock_guard lock(mutex_);
  std::erase(paths_, path);
  // Already gone is what was wanted.
  if (status.ok() || status.code() == ENOENT) return true;
  warnings_.push_back(reasons::cannot_remove(path, status.message()));
  return false;
}

void CreatedFiles::remove_all(Env& env) {
  std::vector<std::filesystem::path> doomed;
  {
    // Copied under the lock and let go before the loop: remove takes the same non-recursive mutex
    // and erases from paths_.
    const std::lock_guard lock(mutex_);
    doomed.assign(paths_.rbegin(), paths_.rend());
  }
  for (const std::filesystem::path& path : doomed) remove(env, path);
}

std::vector<std::string> CreatedFiles::warnings() const {
  const std::lock_guard lock(mutex_);
  return warnings_;
}

}  // namespace kelvorin
