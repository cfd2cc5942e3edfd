// The job's output, written so that an old output survives every failure: the
// compaction writes a temporary file beside the output (beside the file a
// symbolic link points to), which replaces the output only once the job has
// succeeded. The temporary file is created before the sort starts, so an
// output folder that cannot be written is reported at once.
//
// An output that is not a regular file (a pipe, a terminal, a device) and any
// name of the process's standard output ("-", /dev/stdout, a file that is the
// same file as descriptor 1) is written directly; nothing can be kept of it.
#pragma once

#include <filesystem>
#include <string>

#include "records/created_files.h"
#include "records/env.h"

namespace kelvorin {

class OutputFile {
 public:
  OutputFile(Env& env, CreatedFiles& created) : env_(env), created_(created) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Chooses where the compaction writes and, for a regular file, creates the
  // empty temporary file ".<name>.kelvorin-<pid>-<n>" beside the target with
  // the target's permissions when it exists. False with a reason naming the
  // output when that cannot be done.
  bool prepare(const std::filesystem::path& output, std::string& reason);

  // The path the compaction writes to: the temporary file, the output itself,
  // or "-" for the standard output.
  const std::filesystem::path& write_path() const { return write_path_; }
  bool is_standard_output() const { return standard_output_; }

  // Renames the temporary file over the target. False with a reason naming
  // the output ("cannot replace PATH: ..."); the temporary file is removed then.
  bool commit(std::string& reason);

  // Removes the temporary file, if any (a failed or stopped job).
  void abandon();

 private:
  std::filesystem::path follow_links(const std::filesystem::path& output);

  Env& env_;
  CreatedFiles& created_;
  std::filesystem::path output_;
  std::filesystem::path target_;
  std::filesystem::path write_path_;
  bool standard_output_ = false;
  bool temporary_ = false;
};

}  // namespace kelvorin
