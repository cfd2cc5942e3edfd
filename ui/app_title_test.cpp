/*
 * Table-driven checks of the title and exception text rules, with the input printed when a case
 * fails.
 */
#include "ui/app_title.h"

#include <gtest/gtest.h>

namespace kelvorin {
namespace {

// The literals with \xC3\x84 are split in two because a hex escape takes in following hex digits,
// and "B" and "C" are such digits.
TEST(ApplicationTitle, NameWithoutFolderCutAtFirstDotRestLowered) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/local/bin/kelvorin", "kelvorin"},
      {"/opt/KELVORIN.EXE", "Kelvorin"},
      {"Sort.Tool.exe", "Sort"},
      {"build/ui/KelVorin-DEV", "Kelvorin-dev"},
      {"/some.dir/NAME", "Name"},
      {"/x/.hidden", ""},
      {"", ""},
      {"/x/\xC3\x84"
       "BC",
       "\xC3\x84"
       "bc"},  // a multi-byte first character stays whole
  };
  for (const auto& c : cases) EXPECT_EQ(application_title(c.path), c.title) << c.path;
}

// "." is 0x2E: "/" at 0x2F is the nearest byte that gains a full stop, "-" at 0x2D the nearest
// below that does not.
TEST(ExceptionDisplayText, AppendsFullStopAfterBytesGreaterThanDot) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"abc", "abc."},
      {"1", "1."},
      {"/", "/."},
      {"done!", "done!"},
      {"end.", "end."},
      {"x-", "x-"},
      {"(a)", "(a)"},
      {"'abc' は整数ではありません", "'abc' は整数ではありません."},
  };
  for (const auto& c : cases) EXPECT_EQ(exception_display_text(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace kelvorin
