/*
 * Checks that console_printf formats texts of differing lengths into a sink, and that
 * StderrConsole passes bytes through unchanged.
 */
#include "records/files/console.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvorin {
namespace {

TEST(ConsolePrintf, FormatsIntoTheConsole) {
  StringConsole console;
  console_printf(console, "RUN %d: %s\n\r", 3, "SORTWORK.3");
  console_printf(console, "%s", "");  // nothing to write
  console_printf(console, "done");
  EXPECT_EQ(console.text(), "RUN 3: SORTWORK.3\n\rdone");
}

TEST(ConsolePrintf, TextLongerThanAnyFixedBuffer) {
  const std::string long_text(100'000, 'x');
  StringConsole console;
  console_printf(console, "<%s>", long_text.c_str());
  EXPECT_EQ(console.text(), "<" + long_text + ">");
}

TEST(StderrConsole, WritesTheBytesToStandardError) {
  testing::internal::CaptureStderr();
  StderrConsole console;
  console_printf(console, "line %d\n", 1);
  // The explicit length keeps the NUL inside the text: 7 bytes of the first line and these 3 make
  // the 10 compared below.
  console.write(std::string_view("a\0b", 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("line 1\na\0b", 10));
}

}  // namespace
}  // namespace kelvorin
