#include "records/numbers/numeric_value.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

namespace kelvorin {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// White space as the C locale's isspace sees it.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct DecimalText {
  std::size_t end = 0;               // one past the number's last byte
  bool has_digit = false;            // the mantissa holds at least one digit
  long long magnitude_exponent = 0;  // decimal exponent of the first non-zero digit
  bool nonzero = false;              // some mantissa digit is not 0
};

// Scans the longest prefix of text[start..] of the form digits [. digits]
// [e|E [sign] digits] and where its first significant digit stands.
DecimalText scan_decimal(std::string_view text, std::size_t start) {
  DecimalText result;
  std::size_t pos = start;
  long long integer_digits = 0;  // significant digits before the point
  long long leading_fraction_zeros = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    result.has_digit = true;
    if (text[pos] != '0') result.nonzero = true;
    if (result.nonzero) ++integer_digits;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
      result.has_digit = true;
      if (!result.nonzero && text[pos] == '0') ++leading_fraction_zeros;
      if (text[pos] != '0') result.nonzero = true;
    }
  }
  if (!result.has_digit) return result;
  result.end = pos;

  long long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t at = pos + 1;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at < text.size() && is_digit(text[at])) {
      constexpr long long kSaturated = 1'000'000'000'000LL;  // far past any double
      for (; at < text.size() && is_digit(text[at]); ++at) {
        if (exponent < kSaturated) exponent = exponent * 10 + (text[at] - '0');
      }
      if (negative) exponent = -exponent;
      result.end = at;
    }
  }
  result.magnitude_exponent =
      exponent + (integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1));
  return result;
}

// Exact powers of ten: a value of at most 15 digits divided or multiplied by
// one of them is rounded once, so it equals what the full reading gives.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kFastDigits = 15;

// The common short forms ("12", "3768.40", "-0"): digits with at most one
// point, not followed by an exponent. False when the text needs the full reading.
bool read_short_decimal(std::string_view text, std::size_t pos, double& value, std::size_t& end) {
  std::uint64_t mantissa = 0;
  int digits = 0;
  int fraction_digits = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (is_digit(c)) {
      if (++digits > kFastDigits) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++fraction_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      if (c == 'e' || c == 'E') return false;
      break;
    }
  }
  if (digits == 0) return false;
  end = pos;
  // Exact below 2^53, so a whole number needs no division (the slowest step).
  value = static_cast<double>(mantissa);
  if (fraction_digits > 0) value /= kPowersOfTen[fraction_digits];
  return true;
}

// The digits from p on, into mantissa; returns where they end. Past 19
// digits the mantissa wraps, which the callers' digit count rules out.
inline const char* take_digits(const char* p, const char* end, std::uint64_t& mantissa) {
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit >= 10) break;
    mantissa = mantissa * 10 + digit;
  }
  return p;
}

// The common text, in one pass: an optional minus, then at most 15 digits
// with at most one point, and nothing else. False for anything other, which
// the full reading then takes; where true, the value is the one it gives.
// The integer digits and the decimals are two plain loops: it runs once per
// item of every record.
bool read_plain_decimal(std::string_view text, double& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  const char* const first = p;
  p = take_digits(p, end, mantissa);
  auto digits = static_cast<std::size_t>(p - first);
  std::size_t fraction_digits = 0;
  if (p != end) {
    if (*p != '.') return false;
    const char* const decimals = p + 1;
    p = take_digits(decimals, end, mantissa);
    if (p != end) return false;
    fraction_digits = static_cast<std::size_t>(p - decimals);
    digits += fraction_digits;
  }
  if (digits == 0 || digits > static_cast<std::size_t>(kFastDigits)) return false;
  value = static_cast<double>(mantissa);
  if (fraction_digits > 0) value /= kPowersOfTen[fraction_digits];
  if (negative) value = -value;
  return true;
}

// Everything but the plain decimal: out of line, so that the common case
// needs no frame of its own.
[[gnu::noinline]] double full_numeric_value(std::string_view text, bool& whole) {
  std::size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  // Only the empty text and a number with nothing before or after it.
  whole = text.empty();
  const bool spaced = pos > 0;
  std::size_t end = 0;
  bool negative = false;
  bool signed_text = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    signed_text = true;
    ++pos;
  }
  const double sign = negative ? -1.0 : 1.0;
  if (signed_text) {
    const std::string_view word = text.substr(pos, 3);
    if (word == "INF" || word == "NAN") whole = !spaced && text.size() == 4;
    if (word == "INF") return sign * std::numeric_limits<double>::infinity();
    if (word == "NAN") return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }

  if (double value; read_short_decimal(text, pos, value, end)) {
    whole = !spaced && end == text.size();
    return negative ? -value : value;
  }
  const DecimalText decimal = scan_decimal(text, pos);
  if (!decimal.has_digit) return 0.0;
  whole = !spaced && decimal.end == text.size();
  if (!decimal.nonzero) return sign * 0.0;

  double value = 0.0;
  const char* first = text.data() + pos;
  const auto [ptr, ec] =
      std::from_chars(first, text.data() + decimal.end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = decimal.magnitude_exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return sign * value;
}

}  // namespace

double numeric_value(std::string_view text) {
  bool whole = false;
  return numeric_value(text, whole);
}

double numeric_value(std::string_view text, bool& whole) {
  if (double value; read_plain_decimal(text, value)) {
    whole = true;
    return value;
  }
  return full_numeric_value(text, whole);
}

}  // namespace kelvorin
