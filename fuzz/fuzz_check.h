// What the fuzz targets share: a check that ends the run with a message the
// fuzzer keeps beside the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvorin::fuzz {

// Aborts (the fuzzer saves the input) when the condition does not hold.
inline void check(bool condition, std::string_view what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace kelvorin::fuzz
