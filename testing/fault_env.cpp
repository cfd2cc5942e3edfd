/*
 * Each call is first put to should_fail, which logs it, numbers it and decides whether it fails;
 * otherwise it goes on to the wrapped Env. Files opened here come back wrapped, and their reads,
 * appends, syncs and written-file closes report to the same FaultEnv, so one number sequence runs
 * through directory calls and file calls alike. The wrappers keep a reference to that FaultEnv,
 * which must therefore outlive every file it hands out.
 */
#include "testing/fault_env.h"

#include <thread>
#include <utility>

namespace kelvorin::testing {
namespace {

class FaultySequentialFile final : public SequentialFile {
 public:
  FaultySequentialFile(FaultEnv& env, std::filesystem::path path,
                       std::unique_ptr<SequentialFile> real)
      : env_(env), path_(std::move(path)), real_(std::move(real)) {}
  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (env_.should_fail(Operation::kRead, path_)) return IoStatus::error(env_.fault().error);
    return real_->read(buffer, capacity, count);
  }
  // Counts and logs as a read, as rewind does, so a fault numbered among reads can land on a skip.
  IoStatus skip(std::uint64_t bytes, std::uint64_t& skipped) override {
    skipped = 0;
    if (env_.should_fail(Operation::kRead, path_)) return IoStatus::error(env_.fault().error);
    return real_->skip(bytes, skipped);
  }
  // Passed straight through with info: neither takes a number or a log entry, so they don't shift
  // the numbers of other operations.
  IoStatus close() override { return real_->close(); }
  IoStatus info(FileInfo& info) override { return real_->info(info); }
  IoStatus rewind() override {
    if (env_.should_fail(Operation::kRead, path_)) return IoStatus::error(env_.fault().error);
    return real_->rewind();
  }

 private:
  FaultEnv& env_;
  std::filesystem::path path_;
  std::unique_ptr<SequentialFile> real_;
};

class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(FaultEnv& env, std::filesystem::path path, std::unique_ptr<WritableFile> real)
      : env_(env), path_(std::move(path)), real_(std::move(real)) {}
  IoStatus append(std::string_view bytes) override {
    if (env_.should_fail(Operation::kAppend, path_)) {
      // Only append looks at the fault's kind; elsewhere kShortWrite acts as a plain error. Half
      // is rounded down: of 5 bytes 2 are written, of 1 byte none. The real append's own status is
      // dropped, as the caller gets the injected error either way.
      if (env_.fault().how == FaultKind::kShortWrite) {
        // What reached the disk before the device gave up.
        (void)real_->append(bytes.substr(0, bytes.size() / 2));
      }
      return IoStatus::error(env_.fault().error);
    }
    return real_->append(bytes);
  }
  IoStatus close() override {
    // Applies whether or not the fault matches this file. The sleep is outside should_fail's lock,
    // so other threads can go on with their operations meanwhile.
    if (env_.fault().slow_close.count() > 0) std::this_thread::sleep_for(env_.fault().slow_close);
    // The real file is closed before the fault is consulted, so an injected failure still closes
    // it. The injected error then replaces whatever the real close returned.
    const IoStatus real = real_->close();
    if (env_.should_fail(Operation::kClose, path_)) return IoStatus::error(env_.fault().error);
    return real;
  }
  IoStatus info(FileInfo& info) override { return real_->info(info); }
  IoStatus sync() override {
    if (env_.should_fail(Operation::kSync, path_)) return IoStatus::error(env_.fault().error);
    return real_->sync();
  }
  // Counts as an open under the written file's path, and the reader it returns is wrapped too, so
  // its reads can fail in turn. On failure the reader is left null.
  IoStatus read_back(std::unique_ptr<SequentialFile>& reader) override {
    reader.reset();
    if (env_.should_fail(Operation::kOpenRead, path_)) return IoStatus::error(env_.fault().error);
    std::unique_ptr<SequentialFile> real;
    const IoStatus status = real_->read_back(real);
    if (status.ok()) reader = std::make_unique<FaultySequentialFile>(env_, path_, std::move(real));
    return status;
  }

 private:
  FaultEnv& env_;
  std::filesystem::path path_;
  std::unique_ptr<WritableFile> real_;
};

}  // namespace

Fault fault_on(Operation kind, int error, std::int64_t at) {
  Fault fault;
  fault.at = at;
  // Without this the kind would be ignored and every operation counted.
  fault.any_kind = false;
  fault.kind = kind;
  fault.error = error;
  return fault;
}

const char* operation_name(Operation operation) {
  switch (operation) {
    case Operation::kOpenRead:
      return "open";
    case Operation::kCreate:
      return "create";
    case Operation::kRead:
      return "read";
    case Operation::kAppend:
      return "append";
    case Operation::kClose:
      return "close";
    case Operation::kRemove:
      return "remove";
    case Operation::kRename:
      return "rename";
    case Operation::kStat:
      return "stat";
    case Operation::kList:
      return "list";
    case Operation::kReadLink:
      return "readlink";
    case Operation::kMakeDir:
      return "mkdir";
    case Operation::kRemoveDir:
      return "rmdir";
    case Operation::kSync:
      return "sync";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new one lacks a name.
  return "?";
}

// One lock covers logging and numbering, so the log's order agrees with the numbers. With
// fault_on(Operation::kSync, 5, 1), creates and appends are logged but not numbered, the first
// sync gets 0 and passes, the second gets 1 and fails, and the third passes because repeat is off.
bool FaultEnv::should_fail(Operation operation, const std::filesystem::path& path) {
  const std::lock_guard lock(mutex_);
  log_.push_back(std::string(operation_name(operation)) + " " + path.native());
  if (!fault_.any_kind && operation != fault_.kind) return false;
  // A plain substring match on the whole path, so text found in a directory's name matches
  // everything below it.
  if (!fault_.path_part.empty() && path.native().find(fault_.path_part) == std::string::npos) {
    return false;
  }
  const std::int64_t number = counted_++;
  // The check for at >= 0 matters with repeat: at -1, every number would otherwise be greater than
  // it and fail.
  const bool fail =
      fault_.at >= 0 && (number == fault_.at || (fault_.repeat && number > fault_.at));
  // Under repeat, the first failure's path and operation are kept; fired_ must be updated after
  // this test.
  if (fail && !fired_) {
    fired_path_ = path;
    fired_operation_ = operation;
  }
  fired_ = fired_ || fail;
  return fail;
}

IoStatus FaultEnv::open_read(const std::filesystem::path& path,
                             std::unique_ptr<SequentialFile>& file) {
  file.reset();
  if (should_fail(Operation::kOpenRead, path)) return IoStatus::error(fault_.error);
  std::unique_ptr<SequentialFile> real;
  const IoStatus status = target().open_read(path, real);
  if (status.ok()) file = std::make_unique<FaultySequentialFile>(*this, path, std::move(real));
  return status;
}

IoStatus FaultEnv::create(const std::filesystem::path& path, CreateMode mode,
                          std::unique_ptr<WritableFile>& file, mode_t permissions) {
  file.reset();
  if (should_fail(Operation::kCreate, path)) return IoStatus::error(fault_.error);
  std::unique_ptr<WritableFile> real;
  const IoStatus status = target().create(path, mode, real, permissions);
  if (status.ok()) file = std::make_unique<FaultyWritableFile>(*this, path, std::move(real));
  return status;
}

// Shares kOpenRead with open_read, so the two are numbered together and look alike in the log.
IoStatus FaultEnv::open_private(const std::filesystem::path& path,
                                std::unique_ptr<SequentialFile>& file) {
  file.reset();
  if (should_fail(Operation::kOpenRead, path)) return IoStatus::error(fault_.error);
  std::unique_ptr<SequentialFile> real;
  const IoStatus status = target().open_private(path, real);
  if (status.ok()) file = std::make_unique<FaultySequentialFile>(*this, path, std::move(real));
  return status;
}

IoStatus FaultEnv::make_dir(const std::filesystem::path& path) {
  if (should_fail(Operation::kMakeDir, path)) return IoStatus::error(fault_.error);
  return target().make_dir(path);
}

IoStatus FaultEnv::remove_dir(const std::filesystem::path& path) {
  if (should_fail(Operation::kRemoveDir, path)) return IoStatus::error(fault_.error);
  return target().remove_dir(path);
}

// Shares kSync with file syncs: after one file sync, a directory sync is number 1.
IoStatus FaultEnv::sync_dir(const std::filesystem::path& path) {
  if (should_fail(Operation::kSync, path)) return IoStatus::error(fault_.error);
  return target().sync_dir(path);
}

IoStatus FaultEnv::link_info(const std::filesystem::path& path, FileInfo& info) {
  if (should_fail(Operation::kStat, path)) return IoStatus::error(fault_.error);
  return target().link_info(path, info);
}

IoStatus FaultEnv::remove(const std::filesystem::path& path) {
  if (should_fail(Operation::kRemove, path)) return IoStatus::error(fault_.error);
  return target().remove(path);
}

IoStatus FaultEnv::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Only the destination is logged and matched against path_part.
  if (should_fail(Operation::kRename, to)) return IoStatus::error(fault_.error);
  return target().rename(from, to);
}

IoStatus FaultEnv::stat(const std::filesystem::path& path, FileInfo& info) {
  if (should_fail(Operation::kStat, path)) return IoStatus::error(fault_.error);
  return target().stat(path, info);
}

IoStatus FaultEnv::list(const std::filesystem::path& dir, std::vector<std::string>& names) {
  if (should_fail(Operation::kList, dir)) return IoStatus::error(fault_.error);
  return target().list(dir, names);
}

IoStatus FaultEnv::read_link(const std::filesystem::path& path, std::filesystem::path& target) {
  if (should_fail(Operation::kReadLink, path)) return IoStatus::error(fault_.error);
  // The parameter hides the target() accessor used by the other methods, so the base class is
  // called by name.
  return EnvWrapper::read_link(path, target);
}

}  // namespace kelvorin::testing
