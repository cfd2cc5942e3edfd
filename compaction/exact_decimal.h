// Exact decimal totals: values of up to 24 integer digits and 18 decimals
// held as whole units and a fraction in units of 10^-18, so that sums of
// money texts are never rounded. The fraction is always in [0, 10^18): -1.5
// is -2 units and 0.5.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvorin {

__extension__ using ExactUnits = __int128;

inline constexpr std::uint64_t kExactFractionScale = 1'000'000'000'000'000'000ULL;

struct ExactDecimal {
  ExactUnits units = 0;
  std::uint64_t fraction = 0;  // in 10^-18, below 10^18

  bool operator==(const ExactDecimal&) const = default;
  bool operator<(const ExactDecimal& other) const {
    return units != other.units ? units < other.units : fraction < other.fraction;
  }
};

enum class ExactRead {
  kOk,
  kBeyondCapacity,  // 10^24 or more in magnitude, or a non-zero digit past the 18th decimal
  kNoExactValue,    // one of the infinity and not-a-number words
};

// Reads the text as numeric_value reads it (white space, a sign, the longest
// start of the number form, an exponent; no number is 0) but exactly. `whole`
// as numeric_value's. On a failure `value` is 0.
ExactRead read_exact(std::string_view text, ExactDecimal& value, bool& whole);

// total += value; false, total unchanged, when the sum's magnitude would
// reach 10^24.
bool add_exact(ExactDecimal& total, const ExactDecimal& value);

// The value rounded half to even to six decimals, never an exponent, as many
// integer digits as it has; a negative value keeps its minus sign when it
// rounds to zero ("-0.000000").
void append_exact(std::string& out, const ExactDecimal& value);

// total / count (count > 0), rounded and written as append_exact writes.
void append_exact_mean(std::string& out, const ExactDecimal& total, std::int64_t count);

}  // namespace kelvorin
