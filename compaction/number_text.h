// The number text of a total: six decimals, digits from the first 19
// significant positions only (zeros after them), 40 digits in all from 1e34,
// the exponent form from 1e40, "+INF", "-INF", "+NAN", "-NAN" and a kept sign
// on negative zero.
#pragma once

#include <string>

namespace kelvorin {

std::string format_total(double total);

// The same text, appended to `out` (no allocation once out has room).
void append_total(std::string& out, double total);

}  // namespace kelvorin
