// Exact decimal reading and money notation. The exact value of a text, written
// with six decimals, is within half a millionth of the double the same text
// reads as; a number and its negation add up to zero; whether a text is
// wholly a number is judged as the double reading judges it; and a field
// taken for money gives a plain number text that reads wholly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compaction/amount_text.h"
#include "compaction/exact_decimal.h"
#include "fuzz/fuzz_check.h"
#include "records/numbers/numeric_value.h"

namespace {

using kelvorin::fuzz::check;
using namespace kelvorin;

bool starts_with_digit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ExactDecimal value;
  bool whole = false;
  const ExactRead read = read_exact(text, value, whole);
  bool double_whole = false;
  const double number = numeric_value(text, double_whole);
  check(whole == double_whole, "wholly a number judged otherwise than by the double reading");

  if (read == ExactRead::kOk) {
    std::string written;
    append_exact(written, value);
    check(written.find_first_not_of("-0123456789.") == std::string::npos, "not a plain number");
    const double back = std::strtod(written.c_str(), nullptr);
    check(std::fabs(back - number) <= 5.000001e-7 + std::fabs(number) * 1e-15,
          "exact value far from the double reading");
    if (starts_with_digit(text)) {
      ExactDecimal negated;
      bool ignored = false;
      check(read_exact("-" + text, negated, ignored) == ExactRead::kOk, "negation not read");
      ExactDecimal sum = value;
      check(add_exact(sum, negated) && sum == ExactDecimal{}, "a number and its negation");
    }
    std::string ignored_text;
    append_exact_mean(ignored_text, value, 3);
  }

  std::string amount;
  if (amount_text(text, amount)) {
    ExactDecimal plain;
    bool amount_whole = false;
    const ExactRead amount_read = read_exact(amount, plain, amount_whole);
    check(amount_whole, "an amount's number text is not wholly a number");
    check(amount_read != ExactRead::kNoExactValue, "an amount without an exact value");
  }
  return 0;
}
