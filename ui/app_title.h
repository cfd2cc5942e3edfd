// The application's title and the text of its exception display.
#pragma once

#include <string>
#include <string_view>

namespace kelvorin {

// The executable's file name without its folder, cut at its first ".", every
// character after the first in lower case ("/opt/KELVORIN.EXE" -> "Kelvorin").
// Only ASCII letters change case, so multi-byte characters pass unchanged.
std::string application_title(std::string_view executable_path);

// What the exception display shows for a message: a "." is appended when the
// message is not empty and its last byte comes after "." in byte order.
std::string exception_display_text(std::string_view message);

}  // namespace kelvorin
