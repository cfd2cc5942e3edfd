// Test helper: an Env over the real file system that fails one chosen
// operation, the way a full disk, a failing device or a lost file server
// would. Every operation is counted, so a test can first run a job to count
// its operations and then fail each of them in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "records/files/env_wrapper.h"

namespace kelvorin::testing {

enum class Operation {
  kOpenRead,
  kCreate,
  kRead,
  kAppend,
  kClose,  // of a written file; closing a read file never fails here
  kRemove,
  kRename,
  kStat,
  kList,
  kReadLink,
  kMakeDir,
  kRemoveDir,
  kSync,  // of a written file or of a directory
};

// A short text for test messages: "append", "close", ...
const char* operation_name(Operation operation);

enum class FaultKind {
  kError,       // the operation fails with `error`
  kShortWrite,  // an append writes half its bytes, then fails with `error`
};

struct Fault {
  std::int64_t at = -1;  // the 0-based number of the operation to fail; -1: none
  bool any_kind = true;  // count every operation, or only those of `kind`
  Operation kind = Operation::kAppend;
  std::string path_part;  // when set, count only operations on paths containing it
  int error = 28;         // ENOSPC
  FaultKind how = FaultKind::kError;
  bool repeat = false;  // fail every counted operation from `at` on
  // Every written file's close takes at least this long, as on a slow disk:
  // a thread that writes is then still writing when the other one looks.
  std::chrono::milliseconds slow_close{0};
};

// Operations of one kind counted; the first (at 0) or the at-th fails with `error`.
Fault fault_on(Operation kind, int error, std::int64_t at = 0);

class FaultEnv final : public EnvWrapper {
 public:
  explicit FaultEnv(Fault fault = {}) : EnvWrapper(Env::real()), fault_(fault) {}

  // Operations counted so far (those matching the fault's filter).
  std::int64_t counted() const { return counted_; }
  // Every operation seen, as "kind path", in order.
  const std::vector<std::string>& log() const { return log_; }
  // Whether the fault has been injected, and on which file.
  bool fired() const { return fired_; }
  const std::filesystem::path& fired_path() const { return fired_path_; }
  Operation fired_operation() const { return fired_operation_; }

  IoStatus open_read(const std::filesystem::path& path,
                     std::unique_ptr<SequentialFile>& file) override;
  IoStatus create(const std::filesystem::path& path, CreateMode mode,
                  std::unique_ptr<WritableFile>& file, mode_t permissions = 0) override;
  IoStatus open_private(const std::filesystem::path& path,
                        std::unique_ptr<SequentialFile>& file) override;
  IoStatus remove(const std::filesystem::path& path) override;
  IoStatus make_dir(const std::filesystem::path& path) override;
  IoStatus remove_dir(const std::filesystem::path& path) override;
  IoStatus sync_dir(const std::filesystem::path& path) override;
  IoStatus link_info(const std::filesystem::path& path, FileInfo& info) override;
  IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoStatus stat(const std::filesystem::path& path, FileInfo& info) override;
  IoStatus list(const std::filesystem::path& dir, std::vector<std::string>& names) override;
  IoStatus read_link(const std::filesystem::path& path, std::filesystem::path& target) override;

  // True when this operation is to fail; counts and logs it. Used by the
  // files this Env hands out.
  bool should_fail(Operation operation, const std::filesystem::path& path);
  const Fault& fault() const { return fault_; }

 private:
  Fault fault_;
  std::mutex mutex_;  // the sort reads and writes on two threads at once
  std::int64_t counted_ = 0;
  bool fired_ = false;
  std::filesystem::path fired_path_;
  Operation fired_operation_ = Operation::kOpenRead;
  std::vector<std::string> log_;
};

}  // namespace kelvorin::testing
