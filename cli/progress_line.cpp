/*
 * Draws the progress text over itself on one terminal line. update limits how often it redraws and
 * sets shown_; erase clears the line only while shown_ is set, so calling it again, as the
 * destructor may, writes nothing.
 */
#include "cli/progress_line.h"

#include <unistd.h>

namespace kelvorin::cli {
namespace {

// Redrawing more often than this only costs time.
constexpr auto kInterval = std::chrono::milliseconds(200);

const char* phase_name(JobPhase phase) {
  switch (phase) {
    case JobPhase::kSorting:
      return "sorting";
    case JobPhase::kMerging:
      return "merging";
    case JobPhase::kCompacting:
      return "compacting";
  }
  return "";
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), enabled_(isatty(fileno(stream)) == 1) {}

ProgressLine::~ProgressLine() {
  erase();
}

void ProgressLine::update(JobPhase phase, std::int64_t count, std::int64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // A new phase is drawn at once; within one phase, an update 150 ms after the last drawn one is
  // dropped.
  if (shown_ && phase == last_phase_ && now - last_ < kInterval) return;
  last_ = now;
  last_phase_ = phase;
  if (total > 0) {
    std::fprintf(stream_, "\r\033[K%s: %lld of %lld done", phase_name(phase),
                 static_cast<long long>(count), static_cast<long long>(total));
  } else {
    std::fprintf(stream_, "\r\033[K%s: %lld records", phase_name(phase),
                 static_cast<long long>(count));
  }
  // The text has no newline, so a line-buffered stream would hold it back.
  std::fflush(stream_);
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  shown_ = false;
}

}  // namespace kelvorin::cli
