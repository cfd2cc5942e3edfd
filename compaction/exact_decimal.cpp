/*
 * Reads number texts into a 128-bit whole part and a fraction in 10^-18, adds them without
 * rounding, and rounds only when writing six decimals. Reading finds the digit runs and the
 * exponent first, then places each digit by its power of ten. Negative values are stored rounded
 * down with a fraction that is not negative, so adding needs one carry and no sign cases. Writing
 * turns the value back into a magnitude, and totals and means share the same rounding step.
 */
#include "compaction/exact_decimal.h"

#include <array>
#include <cstddef>

namespace kelvorin {
namespace {

__extension__ using Unsigned = unsigned __int128;

constexpr int kMaxIntegerDigits = 24;
constexpr int kMaxDecimals = 18;
constexpr std::uint64_t kMicroScale = 1'000'000'000'000ULL;  // 10^-18 units in 10^-6

// Holds 10^0 to 10^24. The last multiplication makes 10^25, which still fits in 128 bits.
constexpr std::array<Unsigned, kMaxIntegerDigits + 1> kPowers = [] {
  std::array<Unsigned, kMaxIntegerDigits + 1> powers{};
  Unsigned p = 1;
  for (auto& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();
constexpr ExactUnits kLimit = static_cast<ExactUnits>(kPowers[kMaxIntegerDigits]);

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Places one digit of the given power of ten; false when a non-zero digit
// falls outside the capacity.
bool place(int digit, long long power, Unsigned& units, std::uint64_t& fraction) {
  // Zeros are accepted at any power, so long runs of leading or trailing zeros, and
  // 0e999999999999999, stay within the capacity.
  if (digit == 0) return true;
  // Each power is used once per number, so these bounds keep units below 10^24 and fraction below
  // 10^18 and neither sum can overflow.
  if (power >= kMaxIntegerDigits || power < -kMaxDecimals) return false;
  if (power >= 0) {
    units += static_cast<Unsigned>(digit) * kPowers[static_cast<std::size_t>(power)];
  } else {
    // Power -1 takes 10^17 and power -18 takes 10^0; the 5 of 0.5 adds 5 * 10^17.
    fraction += static_cast<std::uint64_t>(digit) *
                static_cast<std::uint64_t>(kPowers[static_cast<std::size_t>(kMaxDecimals + power)]);
  }
  return true;
}

void append_unsigned(std::string& out, Unsigned value) {
  char digits[40];
  std::size_t n = 0;
  // The body runs once even for 0, which gives "0" instead of nothing. The largest 128-bit value
  // has 39 digits, so the buffer holds it.
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// Writes sign, units and the six decimals of `rest / divisor` (below 10^6
// before rounding), rounded half to even.
void append_rounded(std::string& out, bool negative, Unsigned units, Unsigned rest,
                    Unsigned divisor) {
  Unsigned micro = rest / divisor;
  const Unsigned remainder = rest % divisor;
  // A tie goes to the even neighbour: 0.0000025 leaves micro 2 with half a step over and stays 2,
  // while 0.0000015 goes from 1 to 2.
  if (2 * remainder > divisor || (2 * remainder == divisor && (micro & 1) != 0)) ++micro;
  // For 9.9999995 micro rises from 999999 to 1000000, which must carry into units to give
  // 10.000000.
  if (micro == 1'000'000) {
    micro = 0;
    ++units;
  }
  if (negative) out.push_back('-');
  append_unsigned(out, units);
  out.push_back('.');
  const auto six = static_cast<std::uint32_t>(micro);
  for (std::uint32_t scale = 100'000; scale > 0; scale /= 10) {
    out.push_back(static_cast<char>('0' + six / scale % 10));
  }
}

// The magnitude of a value as whole units and a fraction in 10^-18.
void magnitude(const ExactDecimal& value, Unsigned& units, std::uint64_t& fraction) {
  if (value.units >= 0) {
    units = static_cast<Unsigned>(value.units);
    fraction = value.fraction;
  } else if (value.fraction == 0) {
    units = static_cast<Unsigned>(-value.units);
    fraction = 0;
  } else {
    // Undoes the rounding down: -1.25 is held as -2 and 0.75, and becomes 1 and 0.25.
    units = static_cast<Unsigned>(-(value.units + 1));
    fraction = kExactFractionScale - value.fraction;
  }
}

}  // namespace

ExactRead read_exact(std::string_view text, ExactDecimal& value, bool& whole) {
  // Cleared first so that each early return, failures included, leaves 0.
  value = {};
  std::size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  const bool spaced = pos > 0;
  whole = text.empty();
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    // The words count only after a sign; a bare INF has no digits and reads as 0.
    const std::string_view word = text.substr(pos + 1, 3);
    if (word == "INF" || word == "NAN") {
      whole = !spaced && pos + 4 == text.size();
      return ExactRead::kNoExactValue;
    }
    ++pos;
  }
  const std::size_t integer_begin = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  const std::size_t integer_end = pos;
  std::size_t fraction_begin = pos;
  if (pos < text.size() && text[pos] == '.') {
    fraction_begin = ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
  }
  const std::size_t fraction_end = pos;
  if (integer_end == integer_begin && fraction_end == fraction_begin) return ExactRead::kOk;

  long long exponent = 0;
  // Moves past the e only when exponent digits follow, so "1e" reads as 1 and is not whole.
  std::size_t end = pos;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t at = pos + 1;
    bool negative_exponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negative_exponent = text[at++] == '-';
    }
    if (at < text.size() && is_digit(text[at])) {
      constexpr long long kSaturated = 1'000'000'000'000LL;  // far past any capacity
      for (; at < text.size() && is_digit(text[at]); ++at) {
        // Further digits are still consumed but no longer added, which keeps a very long exponent
        // from overflowing.
        if (exponent < kSaturated) exponent = exponent * 10 + (text[at] - '0');
      }
      if (negative_exponent) exponent = -exponent;
      end = at;
    }
  }
  whole = !spaced && end == text.size();

  Unsigned units = 0;
  std::uint64_t fraction = 0;
  // The power of the first digit, counted down across both runs: for 3.5e2 it is 2, so 3 adds 300
  // and 5 adds 50.
  long long power = static_cast<long long>(integer_end - integer_begin) - 1 + exponent;
  for (std::size_t i = integer_begin; i < integer_end; ++i, --power) {
    if (!place(text[i] - '0', power, units, fraction)) return ExactRead::kBeyondCapacity;
  }
  for (std::size_t i = fraction_begin; i < fraction_end; ++i, --power) {
    if (!place(text[i] - '0', power, units, fraction)) return ExactRead::kBeyondCapacity;
  }
  const auto signed_units = static_cast<ExactUnits>(units);
  if (!negative) {
    value = {signed_units, fraction};
  } else if (fraction == 0) {
    value = {-signed_units, 0};
  } else {
    // -1.5 becomes -2 and 0.5, keeping the fraction in range.
    value = {-signed_units - 1, kExactFractionScale - fraction};
  }
  return ExactRead::kOk;
}

bool add_exact(ExactDecimal& total, const ExactDecimal& value) {
  ExactUnits units = total.units + value.units;
  std::uint64_t fraction = total.fraction + value.fraction;
  if (fraction >= kExactFractionScale) {
    fraction -= kExactFractionScale;
    ++units;
  }
  // Units of -10^24 are allowed with a fraction, since -10^24 + 0.5 is still smaller in magnitude
  // than 10^24.
  if (units >= kLimit || units < -kLimit || (units == -kLimit && fraction == 0)) return false;
  total = {units, fraction};
  return true;
}

void append_exact(std::string& out, const ExactDecimal& value) {
  Unsigned units = 0;
  std::uint64_t fraction = 0;
  magnitude(value, units, fraction);
  // The sign comes from the stored value, not the rounded digits, so -0.0000005 is written as
  // -0.000000.
  append_rounded(out, value.units < 0, units, fraction, kMicroScale);
}

void append_exact_mean(std::string& out, const ExactDecimal& total, std::int64_t count) {
  Unsigned units = 0;
  std::uint64_t fraction = 0;
  magnitude(total, units, fraction);
  const auto n = static_cast<Unsigned>(count);
  // Long division: the units first, then what is left of them with the
  // fraction (below n * 10^18, so the quotient's decimals stay below 10^6).
  const Unsigned rest = units % n * kExactFractionScale + fraction;
  // For 10 / 4 the units give 2 and leave 2 * 10^18, which over 4 * 10^12 is 500000, so 2.500000.
  // Even with the largest count, rest stays below about 10^37 and fits.
  append_rounded(out, total.units < 0, units / n, rest, n * kMicroScale);
}

}  // namespace kelvorin
