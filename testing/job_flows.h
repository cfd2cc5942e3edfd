// The two flows of a job, for tests that run each case in both: one step
// after the other (the sorted records go through a file), and streamed (the
// last merge feeds the compaction on a second thread).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kelvorin::testing {

inline const auto kJobFlows = ::testing::Values(std::size_t{1}, std::size_t{2});

inline std::string flow_name(const ::testing::TestParamInfo<std::size_t>& flow) {
  return flow.param == 1 ? "OneStep" : "Streamed";
}

}  // namespace kelvorin::testing
