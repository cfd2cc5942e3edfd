// Diagnostic console lines of the engine. Each sink receives the texts in the
// order they are written; the engine never depends on what a sink does.
#pragma once

#include <string>
#include <string_view>

namespace kelvorin {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
};

// Writes each text straight to the process's standard error, unbuffered.
class StderrConsole final : public Console {
 public:
  void write(std::string_view text) override;
};

// Drops everything: the batch command line without --verbose.
class NullConsole final : public Console {
 public:
  void write(std::string_view) override {}
};

// Keeps everything, for tests and for callers that show the lines later.
class StringConsole final : public Console {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// printf-style formatting into a console; any length.
void console_printf(Console& console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace kelvorin
