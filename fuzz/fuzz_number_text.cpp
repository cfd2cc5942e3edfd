// The number text of a total. Below 1e13 in magnitude six decimals never need
// more than 19 significant digits, so the text is exactly printf's "%.6f".
// Above, the first 19 significant digits are printf's "%.18e" digits and
// every later digit is 0, in the layout number_text.h gives for the
// magnitude. The value is the input's first 8 bytes as a double (any bit
// pattern), and again the numeric value of the whole input as text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "compaction/number_text.h"
#include "fuzz/fuzz_check.h"
#include "records/numbers/numeric_value.h"

namespace {

using kelvorin::format_total;
using kelvorin::fuzz::check;

std::string printf_text(const char* format, double value) {
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  check(length > 0 && static_cast<std::size_t>(length) < sizeof buffer, "snprintf");
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The text of a magnitude from 1e13 up, built from printf's 19 digits:
// n integer digits then six decimals below 1e34, 40 digits in all below
// 1e40, and d.<39 digits>e+XX from there.
std::string wide_text(double magnitude) {
  const std::string scientific = printf_text("%.18e", magnitude);  // d.dddd...de+XX
  const std::size_t e = scientific.find('e');
  std::string digits = scientific.substr(0, 1) + scientific.substr(2, e - 2);
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent >= 40) {
    digits.resize(40, '0');
    char tail[16];
    std::snprintf(tail, sizeof tail, "e+%02d", exponent);
    return digits.substr(0, 1) + "." + digits.substr(1) + tail;
  }
  const int integer_digits = exponent + 1;
  const int decimals = exponent < 34 ? 6 : 40 - integer_digits;
  digits.resize(static_cast<std::size_t>(integer_digits + decimals), '0');
  std::string text = digits.substr(0, static_cast<std::size_t>(integer_digits));
  if (decimals > 0) text += "." + digits.substr(static_cast<std::size_t>(integer_digits));
  return text;
}

std::string expected_text(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-NAN" : "+NAN";
  if (std::isinf(value)) return std::signbit(value) ? "-INF" : "+INF";
  if (std::fabs(value) < 1e13) return printf_text("%.6f", value);
  return (std::signbit(value) ? "-" : "") + wide_text(std::fabs(value));
}

void check_value(double value) {
  check(format_total(value) == expected_text(value), "format_total differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(double)) {
    double bits_value = 0;
    std::memcpy(&bits_value, data, sizeof bits_value);
    check_value(bits_value);
  }
  check_value(kelvorin::numeric_value(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
