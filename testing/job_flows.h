// The flows of a job, for tests that run each case in each: one step after
// the other (the sorted records go through a file), and streamed (the last
// merge feeds the compaction on a worker of its own) on two threads and on
// eight, where every sort is shared by the idle workers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kelvorin::testing {

inline const auto kJobFlows = ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{8});

inline std::string flow_name(const ::testing::TestParamInfo<std::size_t>& flow) {
  if (flow.param == 1) return "OneStep";
  return flow.param == 2 ? "Streamed" : "Streamed" + std::to_string(flow.param) + "Threads";
}

}  // namespace kelvorin::testing
