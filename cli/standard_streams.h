// The three standard streams of the process, as the command line uses them.
#pragma once

#include <cstdio>
#include <string>

namespace kelvorin::cli {

// Keeps descriptors 0, 1 and 2 taken for the whole run, so that no file the
// job opens gets one of their numbers and no summary or diagnostic line lands
// in a data file. A stream the caller closed is put on /dev/null opened the
// other way (standard output read-only), so every use of it still fails.
void hold_standard_streams();

// Writes the text and a line feed and flushes. False when any of it failed;
// `error` then says why.
bool write_line(std::FILE* stream, const std::string& text, std::string& error);

// The stream writes into a pipe whose reading end has been closed.
bool is_broken_pipe(std::FILE* stream);

// Ends the process as a write to a closed pipe does by default, silently, the
// way a pipeline expects of a program that `head` stopped reading.
[[noreturn]] void end_as_broken_pipe();

}  // namespace kelvorin::cli
