// The job's output, written so that an old output survives every failure: the
// compaction writes a temporary file beside the output (beside the file a
// symbolic link points to), which replaces the output only once the job has
// succeeded, its bytes on the storage device before the rename and the
// rename itself after it. The temporary file is created before the sort
// starts, so an output folder that cannot be written is reported at once,
// and it stays open until the compaction takes it: it is never opened again
// by name to be written. The job holds a lock on it until it is renamed or
// removed, so that other jobs tell it from a killed job's (job/leftovers.h).
//
// Links on the way are followed as job/output_links.h says. Only a regular
// file is replaced. A pipe, a terminal or a device is written directly,
// unless it is another user's in a shared sticky folder (as Linux's
// protected_fifos rule has it); a folder or a socket is refused. Any name
// of the process's standard output ("-", /dev/stdout, a file that is the
// same file as descriptor 1) is written directly; nothing can be kept of it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/files/created_files.h"
#include "records/files/env.h"
#include "records/files/file_lock.h"

namespace kelvorin {

class OutputFile {
 public:
  OutputFile(Env& env, CreatedFiles& created) : env_(env), created_(created) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Looks at the output and where its links lead, without making anything:
  // false with a reason naming the output ("cannot create out.csv: Is a
  // directory") for an output that is not to be written, as the class
  // comment says, or that cannot be looked at.
  bool check(const std::filesystem::path& output, std::string& reason);

  // check(), then chooses where the compaction writes and, for a regular
  // file or a new one, creates the empty temporary file
  // ".<name>.kelvorin-<pid>-<n>" beside the target (the name cut short to fit
  // the file system's limit of 255 bytes), new, never through a link, with
  // the target's permission bits less setuid, setgid and sticky when it
  // exists. Temporary outputs of killed jobs in that folder are removed
  // first, each removal told in `notes`. False with a reason naming the
  // output when the file cannot be made.
  bool prepare(const std::filesystem::path& output, std::string& reason,
               std::vector<std::string>& notes);

  // The file the compaction writes: the temporary file (whose close first
  // puts its bytes on the device), or the output itself, created or emptied
  // now, or the standard output. On failure a reason naming the output.
  bool open(std::unique_ptr<WritableFile>& file, std::string& reason);

  // The name the compaction's reasons give the output: as the user gave it.
  const std::filesystem::path& name() const { return output_; }
  // The path written: the temporary file, the output's target, or "-".
  const std::filesystem::path& write_path() const { return write_path_; }
  bool is_standard_output() const { return standard_output_; }

  // Renames the temporary file over the target and syncs the folder. False
  // with a reason naming the output ("cannot replace PATH: ..."); the
  // temporary file is removed then, unless its name no longer leads to the
  // file the job wrote (another file or a link put there): that name is
  // never touched. A folder that cannot be synced is a
  // line in `notes`: the output is in place.
  bool commit(std::string& reason, std::vector<std::string>& notes);

  // Removes the temporary file, if any (a failed or stopped job).
  void abandon();

 private:
  Env& env_;
  CreatedFiles& created_;
  std::filesystem::path output_;
  std::filesystem::path target_;  // the output, its links followed
  mode_t permissions_ = 0;        // for the temporary file; 0: the default
  std::filesystem::path write_path_;
  std::unique_ptr<WritableFile> temporary_file_;
  FileLock temporary_lock_;
  FileInfo identity_;  // of the temporary file, when the system tells it
  bool identity_known_ = false;
  bool standard_output_ = false;
  bool direct_ = false;  // the target itself is written: a pipe, a device
  bool temporary_ = false;
};

}  // namespace kelvorin
