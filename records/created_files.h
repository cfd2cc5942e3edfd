// The files one job has made and not yet removed: work files, the
// intermediate file, a temporary output. Whoever cleans up after the job (its
// own failure path, or an interrupt's last-resort clean-up on another thread)
// removes exactly these, never a file of the same pattern that the user owns.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "records/env.h"

namespace kelvorin {

class CreatedFiles {
 public:
  // Records a file that was just created.
  void add(const std::filesystem::path& path);
  // The file has become the user's (a renamed output) or is gone.
  void forget(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;

  // Removes the file and forgets it. A failed removal is kept as a warning
  // line ("cannot remove PATH: reason") and returned false; the file is
  // forgotten either way, so it is reported once.
  bool remove(Env& env, const std::filesystem::path& path);
  // Removes every file still recorded, newest first.
  void remove_all(Env& env);

  // The removal failures so far, oldest first.
  std::vector<std::string> warnings() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
  std::vector<std::string> warnings_;
};

}  // namespace kelvorin
