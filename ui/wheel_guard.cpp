/*
 * Puts one event filter on the combo and spin boxes found under a root widget; the root owns the
 * filter, and controls added later are not covered.
 */
#include "ui/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace kelvorin {
namespace {

// An ignored wheel event goes on to the widget's parent, the scrolling pane.
class WheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->hasFocus()) return false;
    // Both steps count: true keeps the event from the control, and Qt offers a wheel event to the
    // parent only if it is ignored.
    event->ignore();
    return true;
  }
};

}  // namespace

void guard_wheel(QWidget& root) {
  auto* guard = new WheelGuard(&root);
  QList<QWidget*> controls;
  for (QComboBox* box : root.findChildren<QComboBox*>()) controls << box;
  for (QAbstractSpinBox* box : root.findChildren<QAbstractSpinBox*>()) controls << box;
  for (QWidget* control : controls) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(guard);
  }
}

}  // namespace kelvorin
