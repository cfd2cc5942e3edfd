/*
 * Builds one-line failure texts; a wrong record count is worded as the error part of a read
 * failure, so both share one form.
 */
#include "records/reasons.h"

namespace kelvorin::reasons {

std::string file_failure(std::string_view verb, const std::filesystem::path& path,
                         std::string_view error) {
  std::string text = "cannot ";
  text += verb;
  text += ' ';
  // Appending the native path needs char paths, as on POSIX.
  text += path.native();
  text += ": ";
  text += error;
  return text;
}

std::string wrong_record_count(const std::filesystem::path& path, std::int64_t read,
                               std::int64_t written) {
  return file_failure(
      "read", path,
      std::to_string(read) + " records, " + std::to_string(written) + " were written");
}

}  // namespace kelvorin::reasons
