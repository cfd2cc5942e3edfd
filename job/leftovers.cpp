#include "job/leftovers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "job/job.h"
#include "records/files/file_lock.h"
#include "records/reasons.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

struct Removed {
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
};

std::string size_text(std::uint64_t bytes) {
  // Megabytes are decimal and rounded half up: 999,999 stays "999999 bytes", 1,499,999 gives "1
  // MB" and 1,500,000 gives "2 MB".
  constexpr std::uint64_t kMB = 1'000'000;
  if (bytes < kMB) return std::to_string(bytes) + " bytes";
  return std::to_string((bytes + kMB / 2) / kMB) + " MB";
}

void report(const Removed& removed, const std::filesystem::path& dir,
            std::vector<std::string>& lines) {
  if (removed.files == 0) return;
  const std::string where = dir.empty() ? std::string(".") : dir.string();
  lines.push_back("removed " + std::to_string(removed.files) +
                  (removed.files == 1 ? " file (" : " files (") + size_text(removed.bytes) +
                  ") that an earlier job left in " + where);
}

// Removes one file of `bytes`, counting it; a failure is a line of its own.
void remove_file(Env& env, const std::filesystem::path& path, std::uint64_t bytes, Removed& removed,
                 std::vector<std::string>& lines) {
  if (const IoStatus status = env.remove(path); !status.ok()) {
    if (status.code() != ENOENT) lines.push_back(reasons::cannot_remove(path, status.message()));
    return;
  }
  ++removed.files;
  removed.bytes += bytes;
}

// The same for a file not looked at yet.
void remove_file(Env& env, const std::filesystem::path& path, Removed& removed,
                 std::vector<std::string>& lines) {
  FileInfo info;
  const bool known = env.link_info(path, info).ok();
  remove_file(env, path, known && info.regular ? info.size : 0, removed, lines);
}

bool mine(const FileInfo& info) {
  return !info.symlink && info.owner == ::geteuid();
}

}  // namespace

void remove_dead_work_folders(Env& env, const std::filesystem::path& work_dir,
                              std::vector<std::string>& lines) {
  std::vector<std::string> names;
  if (!env.list(work_dir.empty() ? "." : work_dir, names).ok()) return;
  Removed removed;
  for (const std::string& name : names) {
    if (!name.starts_with(kWorkFolderPrefix)) continue;
    const std::filesystem::path folder = work_file_path(work_dir, name);
    FileInfo info;
    if (!env.link_info(folder, info).ok() || !info.directory || !mine(info)) continue;
    // Held until the folder is gone, so that its job, if it lives after
    // all, cannot take it back half emptied.
    const FileLock lock = FileLock::take(folder);
    if (!lock.held() || !lock.info().directory || lock.info().owner != info.owner) continue;
    std::vector<std::string> files;
    if (!env.list(folder, files).ok()) continue;
    for (const std::string& file : files) {
      if (is_work_file_name(file) || file == kIntermediateFileName) {
        remove_file(env, folder / file, removed, lines);
      }
    }
    if (const IoStatus status = env.remove_dir(folder); !status.ok()) {
      lines.push_back(reasons::cannot_remove(folder, status.message()));
    }
  }
  report(removed, work_dir, lines);
}

bool is_temporary_output_name(std::string_view name) {
  const std::size_t suffix = name.rfind(kTemporaryOutputSuffix);
  // A dot, at least one byte of the output's name, the suffix.
  if (!name.starts_with('.') || suffix == std::string_view::npos || suffix < 2) return false;
  const std::string_view rest = name.substr(suffix + kTemporaryOutputSuffix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

void remove_dead_temporaries(Env& env, const std::filesystem::path& dir,
                             std::vector<std::string>& lines) {
  std::vector<std::string> names;
  if (!env.list(dir.empty() ? "." : dir, names).ok()) return;
  Removed removed;
  for (const std::string& name : names) {
    if (!is_temporary_output_name(name)) continue;
    const std::filesystem::path path = work_file_path(dir, name);
    FileInfo info;
    if (!env.link_info(path, info).ok() || !info.regular || !mine(info)) continue;
    // A living job holds a lock on its temporary output until it is renamed.
    const FileLock lock = FileLock::take(path);
    if (!lock.held() || !lock.info().regular || lock.info().owner != info.owner) continue;
    // The lock's look at the file is its last one.
    remove_file(env, path, lock.info().size, removed, lines);
  }
  report(removed, dir, lines);
}

}  // namespace kelvorin
