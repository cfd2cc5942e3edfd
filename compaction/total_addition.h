// Adding an item value to a group's total with the two faults of the pass
// detected on the operands, so no floating-point trap is needed.
#pragma once

namespace kelvorin {

enum class AdditionFault {
  kNone,
  kOverflow,  // two finite values whose sum leaves the double range
  kInvalid,   // infinities of opposite sign
};

// Adds value to total unless the addition is a fault; the total then stays.
// Not-a-number and infinite operands are no fault: they carry into the total.
AdditionFault add_to_total(double& total, double value);

}  // namespace kelvorin
