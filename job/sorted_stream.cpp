/*
 * Forwards file calls to the base and answers open_read, create and remove of one path from the
 * pipe. A path counts as that one when it compares equal to name_ as written; another spelling of
 * it goes to the base. The two flags let each end be taken once, and the mutex guards them because
 * the ends may be taken on different threads.
 */
#include "job/sorted_stream.h"

#include <cerrno>
#include <utility>

namespace kelvorin {

SortedStreamEnv::SortedStreamEnv(Env& base, std::filesystem::path name,
                                 std::function<bool()> on_create)
    : base_(base), name_(std::move(name)), on_create_(std::move(on_create)) {}

IoStatus SortedStreamEnv::open_read(const std::filesystem::path& path,
                                    std::unique_ptr<SequentialFile>& file) {
  if (path != name_) return base_.open_read(path, file);
  const std::lock_guard lock(mutex_);
  if (opened_) return IoStatus::error(EBUSY);
  opened_ = true;
  file = pipe_.reader();
  return {};
}

IoStatus SortedStreamEnv::create(const std::filesystem::path& path, CreateMode mode,
                                 std::unique_ptr<WritableFile>& file, mode_t permissions) {
  if (path != name_) return base_.create(path, mode, file, permissions);
  {
    const std::lock_guard lock(mutex_);
    if (created_) return IoStatus::error(EEXIST);
    // Stays set even when on_create_ refuses, so a second create() gets EEXIST and does not run
    // the callback again.
    created_ = true;
  }
  // Runs with the mutex released: the side it starts may call open_read(), which takes the same
  // mutex.
  if (on_create_ && !on_create_()) return IoStatus::error(EAGAIN);
  file = pipe_.writer();
  return {};
}

IoStatus SortedStreamEnv::remove(const std::filesystem::path& path) {
  if (path == name_) return {};
  return base_.remove(path);
}

IoStatus SortedStreamEnv::rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  return base_.rename(from, to);
}

IoStatus SortedStreamEnv::stat(const std::filesystem::path& path, FileInfo& info) {
  return base_.stat(path, info);
}

IoStatus SortedStreamEnv::list(const std::filesystem::path& dir, std::vector<std::string>& names) {
  return base_.list(dir, names);
}

IoStatus SortedStreamEnv::read_link(const std::filesystem::path& path,
                                    std::filesystem::path& target) {
  return base_.read_link(path, target);
}

}  // namespace kelvorin
