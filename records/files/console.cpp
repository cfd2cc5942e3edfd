#include "records/files/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelvorin {

void StderrConsole::write(std::string_view text) {
  // stderr is unbuffered, but other writers may share it: flush keeps the order.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void console_printf(Console& console, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length), '\0');
    // vsnprintf writes the terminating NUL into the string's own spare byte.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    console.write(text);
  }
  va_end(args);
}

}  // namespace kelvorin
