// Text to 32-bit integer conversions of the key editor. A valid text is: any
// number of leading blanks, an optional sign, then decimal digits or hex
// digits behind "$", "x", "X", "0x" or "0X", and nothing after the digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvorin {

// The value of a valid integer text; nothing for any other text, including
// one whose value lies outside the 32-bit signed range.
std::optional<std::int32_t> parse_integer(std::string_view text);

// The value of a valid text, otherwise `fallback`.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// The value of a valid text; throws EConvertError for any other text.
std::int32_t StrToInt(std::string_view text);

}  // namespace kelvorin
