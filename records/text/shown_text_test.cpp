#include "records/text/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvorin {
namespace {

TEST(ShownText, ControlBytesEscapedTextBytesKept) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"12\x1b]0;PWNED\a", "12\\x1b]0;PWNED\\x07"},
      {"two\nlines\r\tx", "two\\nlines\\r\\tx"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"\x1f x ~", "\\x1f x ~"},
      // A backslash, CP932 ソ (83 5C) and 顧 (8C DA), UTF-8 あ, a lone 0x9B.
      {"a\\b\x83\x5C\x8C\xDA\xE3\x81\x82\x9B", "a\\b\x83\x5C\x8C\xDA\xE3\x81\x82\x9B"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped_controls(c.text), c.shown) << c.shown;
}

TEST(ShownText, QuotedCutAtAWholeCharacterThenEscaped) {
  std::string cp932 = "a";  // then 顧 (8C DA) twice: the cut at 4 keeps one
  cp932 += "\x8C\xDA\x8C\xDA";
  EXPECT_EQ(quoted_data(cp932, 4), "'a\x8C\xDA'");
  EXPECT_EQ(quoted_data("\xE3\x81\x82\xE3\x81\x82", 4), "'\xE3\x81\x82'");
  // The escape is made after the cut, so it is never cut in half.
  EXPECT_EQ(quoted_data("ab\x1b\x1b", 3), "'ab\\x1b'");
  EXPECT_EQ(quoted_data("x\ay"), "'x\\x07y'");
}

}  // namespace
}  // namespace kelvorin
