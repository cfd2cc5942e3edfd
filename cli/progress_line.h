// A one-line progress report on a terminal's standard error, rewritten in
// place and erased when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "job/job.h"

namespace kelvorin::cli {

class ProgressLine {
 public:
  // Shows nothing unless `stream` is a terminal.
  explicit ProgressLine(std::FILE* stream);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Records so far, or with a total: step `count` of `total`.
  void update(JobPhase phase, std::int64_t count, std::int64_t total = 0);
  void erase();

 private:
  std::FILE* stream_;
  bool enabled_;
  bool shown_ = false;
  JobPhase last_phase_ = JobPhase::kSorting;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace kelvorin::cli
