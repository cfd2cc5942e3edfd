/*
 * Names, creates and removes a sort's numbered work files and the folder that holds them. RunFiles
 * gets its paths and files from WorkFolder, which makes a private folder on the first request, and
 * what is made goes on the record in CreatedFiles. Creating a run file takes the RunFiles mutex
 * first and the WorkFolder mutex inside it, so new code must keep that order.
 */
#include "sort/work_files.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace kelvorin {
namespace {

constexpr std::string_view kRunFilePrefix = "SORTWORK.";

}  // namespace

std::filesystem::path work_file_path(const std::filesystem::path& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::filesystem::path(name);
  return dir / name;
}

std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n) {
  return work_file_path(dir, std::string(kRunFilePrefix) + std::to_string(n));
}

bool is_work_file_name(std::string_view file_name) {
  if (file_name == kMergeWorkFileName) return true;
  if (!file_name.starts_with(kRunFilePrefix)) return false;
  const std::string_view suffix = file_name.substr(kRunFilePrefix.size());
  // all_of is true for an empty range, so the bare prefix needs its own check.
  return !suffix.empty() &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kelvorin

namespace kelvorin {

// Callers hold mutex_. folder_ is set even when making it fails, so the first outcome stands:
// later calls return the same path without another try, and create() reports the kept failure_.
std::filesystem::path WorkFolder::folder_locked() {
  if (!private_) return work_dir_;
  if (!folder_.empty()) return folder_;
  constexpr int kMaxTries = 100;
  std::string base(kWorkFolderPrefix);
  base += std::to_string(::getpid());
  base += '-';
  for (int n = 0; n < kMaxTries; ++n) {
    folder_ = work_file_path(work_dir_, base + std::to_string(n));
    failure_ = created_.make_dir(env_, folder_);
    // A taken name moves on to the next n; after 100 of them the loop ends with EEXIST still in
    // failure_.
    if (failure_.code() == EEXIST) continue;
    if (!failure_.ok()) break;
    lock_ = FileLock::take(folder_);
    // Another job's clean-up found it empty and unlocked in the moment
    // between its making and the lock: that job removes it.
    if (lock_.status() == FileLock::Status::kBusy || lock_.status() == FileLock::Status::kGone) {
      // Taken off the record because the folder is no longer this job's to remove.
      created_.forget(folder_);
      failure_ = IoStatus::error(EEXIST);
      continue;
    }
    // Without a lock (a file system that has none) the folder is never
    // taken for a leftover by another job either.
    break;
  }
  made_ = failure_.ok();
  return folder_;
}

std::filesystem::path WorkFolder::path(std::string_view name) {
  const std::lock_guard lock(mutex_);
  return work_file_path(folder_locked(), name);
}

IoStatus WorkFolder::create(std::string_view name, std::unique_ptr<WritableFile>& file,
                            std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  path = work_file_path(folder_locked(), name);
  file.reset();
  if (!failure_.ok()) return failure_;
  return created_.create(env_, path, CreateMode::kPrivate, file);
}

std::filesystem::path WorkFolder::folder() const {
  const std::lock_guard lock(mutex_);
  return made_ ? folder_ : std::filesystem::path();
}

void WorkFolder::remove() {
  const std::lock_guard lock(mutex_);
  // made_ stays false for a plain work directory, which is therefore left alone.
  if (made_) created_.remove(env_, folder_);
  made_ = false;
  lock_.release();
}

std::array<std::uint8_t, 16> random_job_identity() {
  std::array<std::uint8_t, 16> identity{};
  std::size_t got = 0;
  while (got < identity.size()) {
    const ssize_t n = ::getrandom(identity.data() + got, identity.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == identity.size()) return identity;
  // No random source (an old kernel, a sandbox): what no two calls share.
  static std::atomic<std::uint64_t> calls{0};
  // The process id fills the upper half of the second word and the call count the lower: process 5
  // on its third call here gives 0x0000000500000002.
  const std::uint64_t words[2] = {
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
      static_cast<std::uint64_t>(::getpid()) << 32 ^ calls.fetch_add(1)};
  std::memcpy(identity.data(), words, sizeof words);
  return identity;
}

RunFiles::RunFiles(Env& env, CreatedFiles& created, WorkFolder& folder)
    : env_(env), created_(created), folder_(folder), job_(random_job_identity()) {}

std::filesystem::path RunFiles::path(std::int64_t n) {
  return folder_.path("SORTWORK." + std::to_string(n));
}

IoStatus RunFiles::create(std::int64_t n, std::unique_ptr<WritableFile>& file) {
  const std::lock_guard lock(mutex_);
  // Room is made before the file exists, so the vector need not grow once there is a file to note.
  made_.reserve(made_.size() + 1);
  std::filesystem::path made;
  const IoStatus status = folder_.create("SORTWORK." + std::to_string(n), file, made);
  if (status.ok()) made_.push_back(made);
  return status;
}

void RunFiles::remove(const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  // A path not in made_ is ignored, so a second call for the same file does nothing.
  if (std::erase(made_, path) > 0) created_.remove(env_, path);
}

void RunFiles::remove_all(TaskPool* pool) {
  std::vector<std::filesystem::path> made;
  {
    const std::lock_guard lock(mutex_);
    made.swap(made_);
  }
  TaskGroup removals(pool);
  for (const std::filesystem::path& path : made) {
    removals.run([this, &path] { created_.remove(env_, path); });
  }
  // The tasks refer to paths in the local list, so it must outlive them.
  removals.wait();
}

}  // namespace kelvorin
