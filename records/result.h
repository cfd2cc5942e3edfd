// The one result type of the engine's steps: a code whose zero value means
// success, and one line saying what failed. The engine reports, never throws.
#pragma once

#include <string>
#include <utility>

namespace kelvorin {

template <typename Code>
struct [[nodiscard]] Result {
  Code code{};
  std::string reason;  // one line naming what failed; empty on success

  Result() = default;
  Result(Code result_code, std::string why) : code(result_code), reason(std::move(why)) {}
  bool ok() const { return code == Code{}; }
};

}  // namespace kelvorin
