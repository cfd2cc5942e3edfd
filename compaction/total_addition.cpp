/*
 * Sorts a non-finite sum into overflow, invalid operation, or an infinity or NaN carried from an
 * operand.
 */
#include "compaction/total_addition.h"

#include <cmath>

namespace kelvorin {

AdditionFault add_to_total_beyond(double& total, double value, double sum) {
  if (std::isinf(sum) && std::isfinite(total) && std::isfinite(value)) {
    return AdditionFault::kOverflow;
  }
  // +INF plus -INF gives NaN though neither operand is NaN.
  if (std::isnan(sum) && !std::isnan(total) && !std::isnan(value)) {
    return AdditionFault::kInvalid;
  }
  total = sum;
  return AdditionFault::kNone;
}

}  // namespace kelvorin
