// The numeric value of a text. Wherever the C library's strtod reads the same
// grammar (a decimal number right after the white space and sign, no
// hexadecimal), the value must be strtod's to the bit; everywhere, leading
// white space changes nothing and a minus sign in front of a number negates it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "records/numbers/numeric_value.h"

namespace {

using kelvorin::numeric_value;
using kelvorin::fuzz::check;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bit patterns, so that -0 and the sign of a not-a-number count.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The text starts with a decimal number: a digit, or a point and a digit.
bool starts_with_number(std::string_view text) {
  if (text.empty()) return false;
  if (is_digit(text[0])) return true;
  return text.size() > 1 && text[0] == '.' && is_digit(text[1]);
}

// Where strtod and numeric_value read the same grammar: a decimal number
// after the white space and one sign, and not strtod's hexadecimal form.
bool strtod_reads_the_same(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::string_view rest = text.substr(pos);
  if (!starts_with_number(rest)) return false;
  return !(rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double value = numeric_value(text);

  check(same_bits(numeric_value(" \t\n" + text), value), "leading white space changed the value");

  if (starts_with_number(text)) {
    check(same_bits(numeric_value("-" + text), -value), "a minus sign did not negate");
    check(same_bits(numeric_value("+" + text), value), "a plus sign changed the value");
  }

  if (strtod_reads_the_same(text)) {
    // strtod stops at the first NUL, as the number does: NUL is no digit.
    const double expected = std::strtod(text.c_str(), nullptr);
    check(same_bits(value, expected), "differs from strtod");
  }
  return 0;
}
