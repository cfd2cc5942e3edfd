#include "compaction/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvorin {
namespace {

// Below 10^13 six decimals never need more than 19 significant digits, so the
// six decimals of the exact value are the whole text.
constexpr double kFixedLimit = 1e13;
constexpr int kSignificantDigits = 19;
constexpr int kFixedDecimals = 6;
constexpr int kWideFirstExponent = 34;  // from 10^34: 40 digits in all
constexpr int kWideDigits = 40;
constexpr int kExponentFormFrom = 40;  // from 10^40: the exponent form

// The first 19 significant digits of a positive finite value, rounded to
// nearest (ties to even on the exact binary value), and its decimal exponent.
struct Significand {
  std::string digits;
  int exponent = 0;

  // Digit i counted from the first significant one; past the 19th it is 0.
  char at(int i) const {
    return i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
  }
};

Significand significand_of(double magnitude) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                 std::chars_format::scientific, kSignificantDigits - 1)
                       .ptr;
  // The text is "d.ddd...de+XX".
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  Significand result;
  result.digits.push_back(text[0]);
  result.digits.append(text.substr(2, e - 2));
  std::size_t exponent_begin = e + 1;
  if (text[exponent_begin] == '+') ++exponent_begin;
  std::from_chars(text.data() + exponent_begin, text.data() + text.size(), result.exponent);
  return result;
}

using Wide = __uint128_t;  // 128 bits, for the exact products below

// "00" to "99", for writing two digits at once.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kDecimalScale = 1000000;  // 10^kFixedDecimals

// Six decimals of a magnitude below 10^13, exactly as printf's "%.6f" gives
// them, without a general conversion. Why it is exact: the double is m * 2^e
// with an integer m < 2^53, so magnitude * 10^6 = m * 10^6 * 2^e, and
// m * 10^6 < 2^73 fits in 128 bits. For e >= 0 the shifted product is already
// the whole answer (below 10^19 < 2^64). For e < 0 it is (m * 10^6) / 2^-e,
// an exact quotient and remainder, rounded to nearest with ties to even on the
// exact binary value as printf rounds; from 2^-e >= 2^75 on the quotient is
// below 1/4 and rounds to 0. The rounded count of millionths is at most 10^19,
// which still fits in 64 bits.
void append_fixed(std::string& out, double magnitude) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // subnormals and zero
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  const Wide scaled = static_cast<Wide>(mantissa) * kDecimalScale;
  std::uint64_t millionths = 0;
  if (exponent >= 0) {
    millionths = static_cast<std::uint64_t>(scaled << exponent);
  } else if (exponent > -75) {
    const int shift = -exponent;
    const Wide quotient = scaled >> shift;
    const Wide remainder = scaled - (quotient << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    millionths = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (millionths & 1) != 0)) ++millionths;
  }
  // Up to 14 integer digits, the point and six decimals, written backwards
  // two digits at a time.
  char buffer[32];
  char* p = buffer + sizeof buffer;
  auto fraction = static_cast<std::uint32_t>(millionths % kDecimalScale);
  std::uint64_t integer = millionths / kDecimalScale;
  for (int i = 0; i < kFixedDecimals / 2; ++i) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * static_cast<std::size_t>(fraction % 100), 2);
    fraction /= 100;
  }
  *--p = '.';
  while (integer >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (integer % 100), 2);
    integer /= 100;
  }
  if (integer >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * integer, 2);
  } else {
    *--p = static_cast<char>('0' + integer);
  }
  out.append(p, buffer + sizeof buffer);
}

// n integer digits, then "." and the decimals when there are any.
void append_positional(std::string& out, const Significand& s, int decimals) {
  const int integer_digits = s.exponent + 1;
  for (int i = 0; i < integer_digits; ++i) out.push_back(s.at(i));
  if (decimals == 0) return;
  out.push_back('.');
  for (int i = 0; i < decimals; ++i) out.push_back(s.at(integer_digits + i));
}

void append_exponent_form(std::string& out, const Significand& s) {
  out.push_back(s.at(0));
  out.push_back('.');
  for (int i = 1; i < kWideDigits; ++i) out.push_back(s.at(i));
  out.push_back('e');
  out.push_back('+');
  if (s.exponent < 10) out.push_back('0');
  out.append(std::to_string(s.exponent));
}

}  // namespace

std::string format_total(double total) {
  std::string out;
  append_total(out, total);
  return out;
}

void append_total(std::string& out, double total) {
  const bool negative = std::signbit(total);
  if (std::isnan(total)) {
    out.append(negative ? "-NAN" : "+NAN");
    return;
  }
  if (std::isinf(total)) {
    out.append(negative ? "-INF" : "+INF");
    return;
  }
  if (negative) out.push_back('-');
  const double magnitude = std::fabs(total);
  if (magnitude < kFixedLimit) {
    append_fixed(out, magnitude);
    return;
  }
  // A double is never close enough to a power of ten for rounding to 19
  // digits to carry into the next exponent, so the exponent picks the form.
  const Significand s = significand_of(magnitude);
  if (s.exponent < kWideFirstExponent) {
    append_positional(out, s, kFixedDecimals);
  } else if (s.exponent < kExponentFormFrom) {
    append_positional(out, s, kWideDigits - (s.exponent + 1));
  } else {
    append_exponent_form(out, s);
  }
}

}  // namespace kelvorin
