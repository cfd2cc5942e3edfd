// Adding an item value to a group's total with the two faults of the pass
// detected on the operands, so no floating-point trap is needed.
#pragma once

#include <cmath>

namespace kelvorin {

enum class AdditionFault {
  kNone,
  kOverflow,  // two finite values whose sum leaves the double range
  kInvalid,   // infinities of opposite sign
};

// The addition whose sum is not finite: `sum` is total + value.
AdditionFault add_to_total_beyond(double& total, double value, double sum);

// Adds value to total unless the addition is a fault; the total then stays.
// Not-a-number and infinite operands are no fault: they carry into the total.
// Inline: it runs once per item of every record.
inline AdditionFault add_to_total(double& total, double value) {
  const double sum = total + value;
  // A finite sum had finite operands: no fault can be in it.
  if (std::isfinite(sum)) [[likely]] {
    total = sum;
    return AdditionFault::kNone;
  }
  return add_to_total_beyond(total, value, sum);
}

}  // namespace kelvorin
