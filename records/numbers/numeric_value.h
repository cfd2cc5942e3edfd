// The numeric value of a key or item text: the longest leading decimal number
// (optional white space, optional sign, digits with at most one point, an
// optional exponent), or an infinity / not-a-number for "+INF", "-INF",
// "+NAN", "-NAN" directly after an explicit sign, upper case only. No
// hexadecimal, no lower-case words. No number gives 0; beyond the double
// range gives an infinity of its sign, below it 0.
#pragma once

#include <string_view>

namespace kelvorin {

double numeric_value(std::string_view text);

// The same value; `whole` tells whether the text is wholly a number: empty,
// or the number with nothing before or after it (no white space either), or
// exactly one of the four infinity and not-a-number words.
double numeric_value(std::string_view text, bool& whole);

}  // namespace kelvorin
