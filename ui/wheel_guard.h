// Settings that the mouse wheel must not change in passing: a combo box or
// spin box takes the wheel only while it has the focus, so that scrolling a
// pane over it scrolls the pane.
#pragma once

class QWidget;

namespace kelvorin {

// Every combo box and spin box inside `root` now: focused by click or Tab,
// not by the wheel, and the wheel passed on to its parent while unfocused.
void guard_wheel(QWidget& root);

}  // namespace kelvorin
