// The file system the sort and the compaction of one job share when they run
// side by side: every operation goes to the real one (or a test's), except
// the sorted file, which is an in-memory pipe from the sort's last merge to
// the compaction. The sorted records then never touch the disk.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "records/block_pipe.h"
#include "records/env.h"

namespace kelvorin {

class SortedStreamEnv final : public Env {
 public:
  // `name` is the sorted file's path as the sort and the compaction are
  // given it. `on_create` runs when the sort creates it, before the first
  // record is written (there the compaction is started); false from it fails
  // the creation with EAGAIN.
  SortedStreamEnv(Env& base, std::filesystem::path name, std::function<bool()> on_create);

  // The sort failed or stopped: what it wrote is void, and the compaction
  // reading the stream gets a read error.
  void abort() { pipe_.abort(); }

  // create(name): the pipe's writing end, once. open_read(name): its reading
  // end, once. remove(name): nothing to remove. Every other call, and every
  // other name, goes to the base.
  IoStatus open_read(const std::filesystem::path& path,
                     std::unique_ptr<SequentialFile>& file) override;
  IoStatus create(const std::filesystem::path& path, CreateMode mode,
                  std::unique_ptr<WritableFile>& file, mode_t permissions = 0) override;
  IoStatus remove(const std::filesystem::path& path) override;
  IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoStatus stat(const std::filesystem::path& path, FileInfo& info) override;
  IoStatus list(const std::filesystem::path& dir, std::vector<std::string>& names) override;
  IoStatus read_link(const std::filesystem::path& path, std::filesystem::path& target) override;

 private:
  Env& base_;
  const std::filesystem::path name_;
  std::function<bool()> on_create_;
  // Sixteen writes of the merge's 128 KiB buffer: room for the two sides'
  // speeds to drift apart for a while without either one waiting.
  BlockPipe pipe_{16};
  std::mutex mutex_;  // the two ends are taken on two threads
  bool created_ = false;
  bool opened_ = false;
};

}  // namespace kelvorin
