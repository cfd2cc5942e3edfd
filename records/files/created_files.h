// The files one job has made and not yet removed: work files, the job's work
// folder, the intermediate file, a temporary output. Whoever cleans up after
// the job (its own failure path, or an interrupt's last-resort clean-up on
// another thread) removes exactly these, never a file of the same pattern
// that the user owns.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/files/env.h"

namespace kelvorin {

class CreatedFiles {
 public:
  // Creates the file through `env` and records it in one step under one
  // lock: a clean-up on another thread finds either no file or a recorded
  // one. After remove_all() nothing more is created (ECANCELED).
  IoStatus create(Env& env, const std::filesystem::path& path, CreateMode mode,
                  std::unique_ptr<WritableFile>& file, mode_t permissions = 0);
  // The same for a private directory (Env::make_dir); it is removed after
  // the files recorded after it.
  IoStatus make_dir(Env& env, const std::filesystem::path& path);

  // The file has become the user's (a renamed output, a file kept for a look)
  // or is gone.
  void forget(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;

  // Removes the file (or directory) and forgets it. A failed removal is kept
  // as a warning line ("cannot remove PATH: reason") and returned false; the
  // entry is forgotten either way, so it is reported once. The removal
  // itself runs outside the lock, so that threads remove files side by side
  // (a large file's pages take a while to drop); the entry stays recorded
  // until it is gone, for a clean-up that runs meanwhile.
  bool remove(Env& env, const std::filesystem::path& path);
  // Removes every entry still recorded, newest first, and refuses creations
  // from then on.
  void remove_all(Env& env);

  // The removal failures so far, oldest first.
  std::vector<std::string> warnings() const;

 private:
  struct Entry {
    std::filesystem::path path;
    bool directory = false;
  };
  static IoStatus unlink(Env& env, const Entry& entry);
  bool remove_locked(Env& env, const Entry& entry);
  // Whether the removal did what was wanted; a failure is kept as a warning.
  bool note_removal_locked(const Entry& entry, const IoStatus& status);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::string> warnings_;
  bool closed_ = false;
};

}  // namespace kelvorin
