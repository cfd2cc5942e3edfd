// Data bytes as a message shows them (a field's text, a header name, a name
// typed for a column): a terminal or a log viewer must not take a control byte
// of the data for a command of its own, so control bytes are escaped. Bytes
// from 0x80 on stay as they are, so that CP932 and UTF-8 text still shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvorin {

// The most bytes of a field's text a message about one record quotes.
inline constexpr std::size_t kShownDataBytes = 40;

// `text` with LF, CR and tab as \n \r \t and every other byte below 0x20, and
// 0x7F, as \x and two lower-case hex digits: "12\x1b]0;PWNED\x07". A
// backslash stays a backslash: in CP932 it is the yen sign and the second
// byte of some characters.
std::string escaped_controls(std::string_view text);

// At most `bytes` bytes of `text`, never half a character: by UTF-8 when the
// text is wholly UTF-8, else by CP932 walked from the start.
std::string_view cut_whole(std::string_view text, std::size_t bytes);

// The text in single quotes as messages quote data: cut by cut_whole to
// `bytes` (no mark), then escaped: "'12\x1b]0;PWNED\x07'".
std::string quoted_data(std::string_view text, std::size_t bytes = std::string_view::npos);

}  // namespace kelvorin
