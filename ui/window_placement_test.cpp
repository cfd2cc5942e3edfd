/*
 * Table-driven checks of two pure functions: the placement of a designed window within an
 * available area, and the output path derived from an input path. Each row pairs an input with its
 * exact expected result, and a failure prints that row's label or path.
 */
#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include "ui/output_name.h"

namespace kelvorin {
namespace {

// The designed window with its panes: 870x880 at (345, 205).
TEST(PlacedOnScreen, KeepsWhatFitsAndMovesOrShrinksTheRest) {
  // Its bottom edge is at 205 + 880 = 1085, so an available height of 1040 moves it up to 1040 -
  // 880 = 160.
  const QRect designed(345, 205, 870, 880);
  const struct {
    const char* screen;
    QRect available;
    QRect placed;
  } cases[] = {
      {"1920x1200", {0, 0, 1920, 1200}, designed},
      {"1920x1080 less a panel", {0, 0, 1920, 1040}, {345, 160, 870, 880}},
      {"1366x768", {0, 0, 1366, 768}, {345, 0, 870, 768}},
      {"1280x720, or 2560x1440 at scale 2", {0, 0, 1280, 720}, {345, 0, 870, 720}},
      {"1093x614: 1366x768 at scale 1.25", {0, 0, 1093, 614}, {223, 0, 870, 614}},
      {"640x480", {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"a second screen at the right", {1920, 0, 1280, 1024}, {1920, 144, 870, 880}},
      {"a panel at the top", {0, 32, 1280, 992}, {345, 144, 870, 880}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placed_on_screen(designed, c.available), c.placed) << c.screen;
  }
}

// A compression suffix and then a data suffix are dropped, whatever their case, but ".2024" stays.
// Bytes that are not UTF-8 must come through unchanged.
TEST(ProposedOutputPath, IsBesideTheInputNamedForIt) {
  const struct {
    std::string input, proposed;
  } cases[] = {
      {"/data/sales.csv", "/data/sales-totals.csv"},
      {"/data/sales.CSV.gz", "/data/sales-totals.csv"},
      {"/data/sales.txt.zst", "/data/sales-totals.csv"},
      {"/data/sales", "/data/sales-totals.csv"},
      {"/data/sales.2024.csv", "/data/sales.2024-totals.csv"},
      {"/data/\x83\x65\x83\x58\x83\x67.csv", "/data/\x83\x65\x83\x58\x83\x67-totals.csv"},
      {"/.csv", "/.csv-totals.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_output_path(c.input), c.proposed) << c.input;
}

}  // namespace
}  // namespace kelvorin
