#include "job/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "records/reasons.h"

namespace kelvorin {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameTries = 100;

}  // namespace

std::filesystem::path OutputFile::follow_links(const std::filesystem::path& output) {
  std::filesystem::path path = output;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::filesystem::path target;
    if (!env_.read_link(path, target).ok()) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

bool OutputFile::prepare(const std::filesystem::path& output, std::string& reason) {
  output_ = output;
  target_ = output;
  temporary_ = false;
  FileInfo stdout_info;
  FileInfo info;
  const IoStatus found = env_.stat(output, info);
  standard_output_ = output == kStandardStream ||
                     (found.ok() && env_.standard_output_info(stdout_info) &&
                      stdout_info.device == info.device && stdout_info.inode == info.inode);
  if (standard_output_) {
    write_path_ = kStandardStream;
    return true;
  }
  if (found.ok() && !info.regular) {
    write_path_ = output;
    return true;
  }
  if (!found.ok() && found.code() != ENOENT) {
    reason = reasons::cannot_create(output, found.message());
    return false;
  }
  target_ = follow_links(output);
  const std::filesystem::path dir = target_.parent_path();
  std::string base = ".";
  base += target_.filename().string();
  base += ".kelvorin-";
  base += std::to_string(::getpid());
  base += '-';
  for (int n = 0; n < kMaxNameTries; ++n) {
    const std::filesystem::path candidate = dir / (base + std::to_string(n));
    std::unique_ptr<WritableFile> file;
    IoStatus status =
        env_.create(candidate, CreateMode::kExclusive, file, found.ok() ? info.permissions : 0);
    if (status.code() == EEXIST) continue;
    if (status.ok()) {
      created_.add(candidate);
      status = file->close();
    }
    if (!status.ok()) {
      if (file != nullptr) created_.remove(env_, candidate);
      reason = reasons::cannot_create(output, status.message());
      return false;
    }
    write_path_ = candidate;
    temporary_ = true;
    return true;
  }
  reason = reasons::cannot_create(output, std::strerror(EEXIST));
  return false;
}

bool OutputFile::commit(std::string& reason) {
  if (!temporary_) return true;
  if (const IoStatus status = env_.rename(write_path_, target_); !status.ok()) {
    reason = reasons::cannot_replace(output_, status.message());
    abandon();
    return false;
  }
  created_.forget(write_path_);
  temporary_ = false;
  return true;
}

void OutputFile::abandon() {
  if (!temporary_) return;
  created_.remove(env_, write_path_);
  temporary_ = false;
}

}  // namespace kelvorin
