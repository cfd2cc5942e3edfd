#include "job/path_checks.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "job/job.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// stat() follows symbolic links, so every name of a file gives its identity.
std::optional<FileIdentity> identity_of(Env& env, const fs::path& path) {
  FileInfo info;
  if (!env.stat(path, info).ok()) return std::nullopt;
  return FileIdentity{info.device, info.inode};
}

// The path as it will be opened: absolute, its links resolved. A final link
// whose target does not exist yet is followed by hand, since creating the
// file through it would create the target.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path current = fs::absolute(path, error);
  if (error) return path.lexically_normal();
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const fs::path canonical = fs::weakly_canonical(current, error);
    if (error) return current.lexically_normal();
    if (!fs::is_symlink(canonical, error)) return canonical;
    const fs::path target = fs::read_symlink(canonical, error);
    if (error) return canonical;
    current = target.is_absolute() ? target : canonical.parent_path() / target;
  }
  return current.lexically_normal();
}

bool is_work_file_named(const fs::path& file_name) {
  const std::string name = file_name.string();
  return name == kIntermediateFileName || is_work_file_name(name);
}

bool same_as_existing_work_file(Env& env, const FileIdentity& file, const fs::path& work_dir) {
  std::vector<std::string> names;
  if (!env.list(work_dir, names).ok()) return false;
  for (const std::string& name : names) {
    if (is_work_file_named(name) && identity_of(env, work_dir / name) == file) return true;
  }
  return false;
}

}  // namespace

bool names_same_file(Env& env, std::string_view first, std::string_view second) {
  if (first == second) return true;
  const auto a = identity_of(env, fs::path(first));
  const auto b = identity_of(env, fs::path(second));
  return a && b && *a == *b;
}

bool is_job_work_file(Env& env, std::string_view path, const fs::path& work_dir) {
  const fs::path file = resolved(fs::path(path));
  if (file.parent_path() == resolved(work_dir) && is_work_file_named(file.filename())) {
    return true;
  }
  const auto identity = identity_of(env, fs::path(path));
  return identity && same_as_existing_work_file(env, *identity, work_dir);
}

}  // namespace kelvorin
