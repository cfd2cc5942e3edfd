// The wording of every failure reason, in one place. A file failure reads
// "cannot <verb> <path>: <system error>", so each names the file it is about.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvorin::reasons {

inline constexpr std::string_view kNotEnoughMemory = "not enough memory";
inline constexpr std::string_view kSortInterrupted = "sort interrupted";
inline constexpr std::string_view kCompactionInterrupted = "interrupted";
inline constexpr std::string_view kIsTheInput = "it is the input file";

// "cannot <verb> <path>: <error>".
std::string file_failure(std::string_view verb, const std::filesystem::path& path,
                         std::string_view error);

inline std::string cannot_open(const std::filesystem::path& path, std::string_view error) {
  return file_failure("open", path, error);
}
inline std::string cannot_create(const std::filesystem::path& path, std::string_view error) {
  return file_failure("create", path, error);
}
inline std::string cannot_read(const std::filesystem::path& path, std::string_view error) {
  return file_failure("read", path, error);
}
inline std::string cannot_write(const std::filesystem::path& path, std::string_view error) {
  return file_failure("write", path, error);
}
inline std::string cannot_close(const std::filesystem::path& path, std::string_view error) {
  return file_failure("close", path, error);
}
inline std::string cannot_remove(const std::filesystem::path& path, std::string_view error) {
  return file_failure("remove", path, error);
}
inline std::string cannot_replace(const std::filesystem::path& path, std::string_view error) {
  return file_failure("replace", path, error);
}

// A work file that gives back another number of records than was written to
// it: "cannot read <path>: 12 records, 20 were written".
std::string wrong_record_count(const std::filesystem::path& path, std::int64_t read,
                               std::int64_t written);

// A Ctrl-Z before the input's last byte: "in.csv: input ends at a Ctrl-Z byte
// in line 11; 63,912,448 bytes after it were not read", with "at least"
// before a count that is not exact; "-" is named "standard input".
std::string input_ends_at_ctrl_z(std::string_view input_name, std::int64_t line,
                                 std::uint64_t unread, bool exact);

}  // namespace kelvorin::reasons
