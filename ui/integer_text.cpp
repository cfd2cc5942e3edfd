/*
 * Turns text into 32-bit integers through one parser, parse_integer, which reports bad text as an
 * empty optional. StrToIntDef turns that into the fallback and StrToInt into an exception, so all
 * three accept the same texts.
 */
#include "ui/integer_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/exceptions.h"

namespace kelvorin {
namespace {

// The start value 36 is not below either base in use, so a character that is no digit ends as -1,
// as does 'a' in base 10.
int digit_value(char c, int base) {
  int value = 36;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Length of the hexadecimal prefix at the start of `text`, 0 when there is none.
std::size_t hex_prefix_length(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) return 2;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
  return 0;
}

}  // namespace

std::optional<std::int32_t> parse_integer(std::string_view text) {
  // Text of blanks alone gives npos, which min cuts to the size; remove_prefix must not go past
  // the end.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t prefix = hex_prefix_length(text);
  const int base = prefix > 0 ? 16 : 10;
  text.remove_prefix(prefix);
  // Catches a bare sign or prefix such as "-" or "0x", which the loop below would otherwise take
  // as 0.
  if (text.empty()) return std::nullopt;

  // One past the largest magnitude: stops the sum long before it can overflow.
  constexpr std::int64_t kLimit = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    const int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    // Clamping keeps later digits checked: the sum stays at 2^32 while the loop still finds a bad
    // character.
    magnitude = std::min(magnitude * base + digit, kLimit);
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // The range is checked after the sign is applied, so "-2147483648" passes and "2147483648" does
  // not.
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  return parse_integer(text).value_or(fallback);
}

std::int32_t StrToInt(std::string_view text) {
  if (const auto value = parse_integer(text)) return *value;
  // '<text>' は整数ではありません
  throw EConvertError("'" + std::string(text) +
                      "' \xE3\x81\xAF\xE6\x95\xB4\xE6\x95\xB0\xE3\x81\xA7\xE3\x81\xAF"
                      "\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93");
}

}  // namespace kelvorin
