/*
 * Composes one-line failure texts. The record count message is passed through the general file
 * wording as its error part, so both share one shape; the Ctrl-Z message is built separately,
 * starting with the input's name.
 */
#include "records/reasons.h"

#include "records/files/env.h"

namespace kelvorin::reasons {

std::string file_failure(std::string_view verb, const std::filesystem::path& path,
                         std::string_view error) {
  std::string text = "cannot ";
  text += verb;
  text += ' ';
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

namespace {

// 63912448 as "63,912,448".
std::string with_thousands(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so each insertion leaves the positions still to visit unshifted. For
  // 1234567, `at` is 7 and a comma goes in at 4, then `at` is 4 and one goes in at 1, giving
  // 1,234,567. Stopping at 3 keeps 123 from becoming ",123".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace

std::string input_ends_at_ctrl_z(std::string_view input_name, std::int64_t line,
                                 std::uint64_t unread, bool exact) {
  std::string text = input_name == kStandardStream ? "standard input" : std::string(input_name);
  text += ": input ends at a Ctrl-Z byte in line " + std::to_string(line) + "; ";
  if (!exact) text += "at least ";
  text += with_thousands(unread);
  text += unread == 1 ? " byte after it was not read" : " bytes after it were not read";
  return text;
}

}  // namespace kelvorin::reasons
