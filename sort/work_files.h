// The sort's work files: their names, and the files of one sort call. The
// sort removes exactly the files it created (records/files/created_files.h); no
// shell is involved.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/files/created_files.h"
#include "records/files/env.h"
#include "records/files/file_lock.h"
#include "records/task_pool.h"
#include "sort/run_file.h"

namespace kelvorin {

inline constexpr std::string_view kMergeWorkFileName = "SORTWORK.MRG";

// The file `name` inside dir; in the current directory the bare name, as the
// console lines show it.
std::filesystem::path work_file_path(const std::filesystem::path& dir, std::string_view name);

// "SORTWORK.<n>" inside dir.
std::filesystem::path run_file_path(const std::filesystem::path& dir, std::int64_t n);

// True for "SORTWORK." followed by one or more digits, and for "SORTWORK.MRG".
bool is_work_file_name(std::string_view file_name);

}  // namespace kelvorin

namespace kelvorin {

// Where one job's work files go. Private: a folder of the job's own inside
// the work directory, ".kelvorin-<pid>-<n>" with the first n whose name is
// free, readable by its owner only (0700) and made when the first file is
// needed, so that a job that needs none never writes there; nobody else can
// plant a link or a file in it. The folder is locked (records/files/file_lock.h)
// from its making until it is removed or this object goes, so that other
// jobs in the work directory leave it alone. Plain (the sort alone, in
// tests): the work directory itself. Safe to use from two threads.
class WorkFolder {
 public:
  WorkFolder(Env& env, CreatedFiles& created, std::filesystem::path work_dir,
             bool private_folder = true)
      : env_(env), created_(created), work_dir_(std::move(work_dir)), private_(private_folder) {}
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The file `name` in the folder, the folder made first when it is not
  // there yet. When it cannot be made, the path it would have and the
  // reason; creating the file then fails with that reason.
  std::filesystem::path path(std::string_view name);
  // Creates the file `name` in the folder, new and private (CreateMode::kPrivate),
  // on the record of the job's files; `path` receives its path.
  IoStatus create(std::string_view name, std::unique_ptr<WritableFile>& file,
                  std::filesystem::path& path);
  // The folder, once made (empty before); a job that keeps a file for a look
  // keeps the folder too.
  std::filesystem::path folder() const;
  // Removes the folder if it was made and is empty (its files are removed
  // by whoever made them).
  void remove();

 private:
  std::filesystem::path folder_locked();

  Env& env_;
  CreatedFiles& created_;
  const std::filesystem::path work_dir_;
  const bool private_;
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  bool made_ = false;
  IoStatus failure_;
  FileLock lock_;  // on folder_ while it is this job's
};

// The prefix of a private work folder's name.
inline constexpr std::string_view kWorkFolderPrefix = ".kelvorin-";

// A sorted work file: which run its records belong to and how many it holds.
struct RunFile {
  std::int64_t number = 0;  // SORTWORK.<number>
  std::filesystem::path path;
  std::int64_t records = 0;
  std::int64_t run = 0;     // the run of its records
  std::int64_t seq = 0;     // files of one run in input order
  std::uint64_t bytes = 0;  // its size once written, for its reader
  RunIndex index{};         // its blocks, once written
};

// The numbered work files of one sort call: each created new and private
// (never through a link, readable by its owner only) and recorded in the
// job's CreatedFiles as it is made; the sort removes exactly these. Safe to
// use from the reading thread and the worker at once.
class RunFiles {
 public:
  // Draws the files' job identity (random_job_identity()).
  RunFiles(Env& env, CreatedFiles& created, WorkFolder& folder);
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // SORTWORK.<n> in the work folder.
  std::filesystem::path path(std::int64_t n);
  // What SORTWORK.<n>'s head names and its reader checks: these files' job
  // identity, one for the whole sort call, and n.
  RunFileOwner owner(std::int64_t n) const { return {job_, n}; }

  // Creates SORTWORK.<n>; a name that is taken fails with EEXIST and is not
  // touched.
  IoStatus create(std::int64_t n, std::unique_ptr<WritableFile>& file);
  // Removes one of this call's files, or all that are left; with a pool,
  // side by side on its workers.
  void remove(const std::filesystem::path& path);
  void remove_all(TaskPool* pool = nullptr);

 private:
  Env& env_;
  CreatedFiles& created_;
  WorkFolder& folder_;
  const std::array<std::uint8_t, 16> job_;
  std::mutex mutex_;
  std::vector<std::filesystem::path> made_;  // by this call and still there
};

// 128 bits from the system's random source (getrandom); where it gives none,
// from the time, the process and a count of the calls, which still tell
// apart any two calls on one machine.
std::array<std::uint8_t, 16> random_job_identity();

}  // namespace kelvorin
