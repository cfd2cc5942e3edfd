#include "job/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "job/leftovers.h"
#include "job/output_links.h"
#include "records/reasons.h"

namespace kelvorin {
namespace {

constexpr int kMaxNameTries = 100;
// The longest file name Linux file systems take.
constexpr std::size_t kNameMax = 255;

// Bytes of the temporary output between two write-backs started ahead of its sync.
constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;

// The temporary output: its close puts the bytes on the device first, so
// that the rename after it never points at a file still in the cache. Every
// few megabytes the device is given what was written so far, so the sync at
// the end waits only for the last of it.
class SyncedFile final : public WritableFile {
 public:
  explicit SyncedFile(std::unique_ptr<WritableFile> file) : file_(std::move(file)) {}
  IoStatus append(std::string_view bytes) override {
    const IoStatus status = file_->append(bytes);
    unsynced_ += bytes.size();
    if (status.ok() && unsynced_ >= kWritebackBytes) {
      file_->start_writeback();
      unsynced_ = 0;
    }
    return status;
  }
  IoStatus close() override {
    const IoStatus synced = file_->sync();
    const IoStatus closed = file_->close();
    return synced.ok() ? closed : synced;
  }

 private:
  std::unique_ptr<WritableFile> file_;
  std::size_t unsynced_ = 0;  // appended since the last write-back began
};

}  // namespace

bool OutputFile::check(const std::filesystem::path& output, std::string& reason) {
  output_ = output;
  target_ = output;
  permissions_ = 0;
  direct_ = false;
  FileInfo stdout_info;
  FileInfo info;
  const bool stream = output == kStandardStream;
  // Looked at once: the folder check below tells from it too.
  const IoStatus named = stream ? IoStatus() : env_.stat(output, info);
  standard_output_ =
      stream || (named.ok() && env_.standard_output_info(stdout_info) &&
                 stdout_info.device == info.device && stdout_info.inode == info.inode);
  if (standard_output_) {
    write_path_ = kStandardStream;
    return true;
  }
  // "out.csv/" names a folder, as the system reads it; never the file out.csv.
  if (!output.has_filename()) {
    reason = reasons::cannot_create(output, named.ok() || named.code() == ENOENT
                                                ? std::string(std::strerror(EISDIR))
                                                : named.message());
    return false;
  }
  std::string error;
  if (!follow_output_links(env_, output, target_, error)) {
    reason = reasons::cannot_create(output, error);
    return false;
  }
  write_path_ = target_;
  const IoStatus found = env_.stat(target_, info);
  if (!found.ok()) {
    if (found.code() == ENOENT) return true;
    reason = reasons::cannot_create(output, found.message());
    return false;
  }
  if (info.regular) {
    permissions_ = info.permissions & 0777;
    return true;
  }
  if (info.directory) {
    reason = reasons::cannot_create(output, std::strerror(EISDIR));
    return false;
  }
  if (info.socket) {
    reason = reasons::cannot_create(output, "it is a socket");
    return false;
  }
  if (info.fifo || info.device_node) {
    const std::filesystem::path dir = target_.has_parent_path() ? target_.parent_path() : ".";
    FileInfo folder;
    if (const IoStatus status = env_.stat(dir, folder); !status.ok()) {
      reason = reasons::cannot_create(output, status.message());
      return false;
    }
    // Another user's pipe there may be read by anyone: the output would go to them.
    if (is_shared_sticky(folder) && info.owner != ::geteuid() && info.owner != folder.owner) {
      reason = reasons::cannot_create(
          output, std::string("not opening the ") + (info.fifo ? "FIFO " : "device ") +
                      target_.string() + " of user " + std::to_string(info.owner) +
                      " in the world-writable sticky folder " + dir.string());
      return false;
    }
  }
  direct_ = true;
  return true;
}

bool OutputFile::prepare(const std::filesystem::path& output, std::string& reason,
                         std::vector<std::string>& notes) {
  temporary_ = false;
  temporary_file_.reset();
  temporary_lock_.release();
  if (!check(output, reason)) return false;
  if (standard_output_ || direct_) return true;
  const std::filesystem::path dir = target_.parent_path();
  const std::string suffix(kTemporaryOutputSuffix);
  std::string name = target_.filename().string();
  // Room for the dot, the suffix, a pid of ten digits and "-99".
  const std::size_t room = kNameMax - 1 - suffix.size() - 10 - 3;
  if (name.size() > room) name.resize(room);
  remove_dead_temporaries(env_, dir, notes);
  const std::string base = "." + name + suffix + std::to_string(::getpid()) + "-";
  for (int n = 0; n < kMaxNameTries; ++n) {
    const std::filesystem::path candidate = dir / (base + std::to_string(n));
    std::unique_ptr<WritableFile> file;
    const IoStatus status =
        created_.create(env_, candidate, CreateMode::kExclusive, file, permissions_);
    if (status.code() == EEXIST) continue;
    if (!status.ok()) {
      reason = reasons::cannot_create(output, status.message());
      return false;
    }
    identity_known_ = file->info(identity_).ok();
    FileLock lock = FileLock::take(candidate);
    const bool lost =
        lock.status() == FileLock::Status::kBusy || lock.status() == FileLock::Status::kGone ||
        (lock.held() && identity_known_ &&
         (lock.info().device != identity_.device || lock.info().inode != identity_.inode));
    if (lost) {
      // Another job took it for a leftover in the moment before the lock,
      // and removes it: the name is no longer this job's.
      created_.forget(candidate);
      continue;
    }
    // Without a lock (a file system that has none) no other job removes it.
    temporary_lock_ = std::move(lock);
    write_path_ = candidate;
    temporary_ = true;
    temporary_file_ = std::move(file);
    return true;
  }
  reason = reasons::cannot_create(output, std::strerror(EEXIST));
  return false;
}

bool OutputFile::open(std::unique_ptr<WritableFile>& file, std::string& reason) {
  file.reset();
  if (temporary_) {
    if (temporary_file_ == nullptr) {
      reason = reasons::cannot_create(output_, std::strerror(EBADF));
      return false;
    }
    file = std::make_unique<SyncedFile>(std::move(temporary_file_));
    return true;
  }
  if (const IoStatus status = env_.create(write_path_, CreateMode::kTruncate, file); !status.ok()) {
    reason = reasons::cannot_create(output_, status.message());
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& reason, std::vector<std::string>& notes) {
  if (!temporary_) return true;
  FileInfo now;
  if (identity_known_ && env_.link_info(write_path_, now).ok() &&
      (now.symlink || now.device != identity_.device || now.inode != identity_.inode)) {
    reason = reasons::cannot_replace(
        output_, "the temporary file " + write_path_.string() + " was replaced by another file");
    created_.forget(write_path_);
    temporary_ = false;
    temporary_lock_.release();
    return false;
  }
  // Only a regular file is replaced, whatever came to the name meanwhile.
  if (env_.link_info(target_, now).ok() && !now.regular && !now.symlink) {
    reason = reasons::cannot_replace(output_, target_.string() + " is no longer a regular file");
    abandon();
    return false;
  }
  if (const IoStatus status = env_.rename(write_path_, target_); !status.ok()) {
    reason = reasons::cannot_replace(output_, status.message());
    abandon();
    return false;
  }
  created_.forget(write_path_);
  temporary_ = false;
  temporary_lock_.release();
  const std::filesystem::path dir = target_.parent_path();
  if (const IoStatus status = env_.sync_dir(dir.empty() ? "." : dir); !status.ok()) {
    notes.push_back("cannot sync the folder of " + output_.string() + ": " + status.message());
  }
  return true;
}

void OutputFile::abandon() {
  if (!temporary_) return;
  // Closed before it goes, as a file a job gives up on.
  if (temporary_file_ != nullptr) (void)temporary_file_->close();
  temporary_file_.reset();
  created_.remove(env_, write_path_);
  temporary_ = false;
  temporary_lock_.release();
}

}  // namespace kelvorin
