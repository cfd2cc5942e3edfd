// Where a window stands on a screen: where it was designed to stand when that
// fits, otherwise as close to it as the screen's available area allows.
#pragma once

#include <QRect>

namespace kelvorin {

// `wanted` when it lies inside `available`; otherwise its size shrunk to the
// available size and its position moved the least that puts it inside.
QRect placed_on_screen(QRect wanted, QRect available);

}  // namespace kelvorin
