// The texts of the job's messages as a box shows them. The job gives bytes:
// its own texts in UTF-8, file names as the file system holds them, and the
// input's data (a field, a header name) in the input's encoding.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorin {

// Each of `paths` (the job's files and folders) found in `bytes` is decoded
// as a file name is shown (display_text), the longest first; every other
// stretch is decoded as UTF-8 when it is valid UTF-8, else as the input's
// data (decode_data with `data_utf8`), so that a UTF-8 folder name and a
// CP932 field both read right in one line.
QString message_text(std::string_view bytes, const std::vector<std::string>& paths, bool data_utf8);

}  // namespace kelvorin
