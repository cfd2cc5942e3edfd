// An Env that hands every operation to another one: the one base for file
// systems that change a few operations (a test's faults) and keep the rest.
#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "records/files/env.h"

namespace kelvorin {

// Forwards each virtual operation to target_ with its arguments unchanged and returns the target's
// result as it came, so a derived class overrides just what it changes and wrappers can be
// stacked. The wrapper has no state beyond the reference, so calls from two threads at once rest
// on the target alone. same_file() and standard_output_info() are not virtual: called on a
// wrapper, they run Env's code on the wrapper itself.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  Env& target() const { return target_; }

  IoStatus open_read(const std::filesystem::path& path,
                     std::unique_ptr<SequentialFile>& file) override {
    return target_.open_read(path, file);
  }
  // The default is repeated because default arguments follow the static type: without it a
  // three-argument call on an EnvWrapper would not compile.
  IoStatus create(const std::filesystem::path& path, CreateMode mode,
                  std::unique_ptr<WritableFile>& file, mode_t permissions = 0) override {
    return target_.create(path, mode, file, permissions);
  }
  IoStatus open_private(const std::filesystem::path& path,
                        std::unique_ptr<SequentialFile>& file) override {
    return target_.open_private(path, file);
  }
  IoStatus remove(const std::filesystem::path& path) override { return target_.remove(path); }
  IoStatus make_dir(const std::filesystem::path& path) override { return target_.make_dir(path); }
  IoStatus remove_dir(const std::filesystem::path& path) override {
    return target_.remove_dir(path);
  }
  IoStatus sync_dir(const std::filesystem::path& path) override { return target_.sync_dir(path); }
  IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.rename(from, to);
  }
  IoStatus stat(const std::filesystem::path& path, FileInfo& info) override {
    return target_.stat(path, info);
  }
  IoStatus link_info(const std::filesystem::path& path, FileInfo& info) override {
    return target_.link_info(path, info);
  }
  IoStatus list(const std::filesystem::path& dir, std::vector<std::string>& names) override {
    return target_.list(dir, names);
  }
  IoStatus read_link(const std::filesystem::path& path, std::filesystem::path& target) override {
    return target_.read_link(path, target);
  }
  // Env has a body for this one, so dropping the override would still compile but would bypass a
  // target that refuses threads.
  std::thread start_thread(std::function<void()> body) override {
    return target_.start_thread(std::move(body));
  }

 private:
  // Not owned: the target must outlive the wrapper.
  Env& target_;
};

}  // namespace kelvorin
