/*
 * Moves a window rectangle that does not fit wholly inside the available area into it, shrinking
 * it only where it is larger than that area.
 */
#include "ui/window_placement.h"

#include <algorithm>

namespace kelvorin {

QRect placed_on_screen(QRect wanted, QRect available) {
  if (available.isEmpty() || available.contains(wanted)) return wanted;
  const int width = std::min(wanted.width(), available.width());
  const int height = std::min(wanted.height(), available.height());
  // QRect's right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a window 800
  // wide wanted at 1500 goes to 1120.
  const int left = std::clamp(wanted.left(), available.left(), available.right() + 1 - width);
  const int top = std::clamp(wanted.top(), available.top(), available.bottom() + 1 - height);
  return {left, top, width, height};
}

}  // namespace kelvorin
