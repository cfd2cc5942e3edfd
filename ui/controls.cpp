/*
 * Builds the form's controls as thin layers over Qt widgets. Each control is a child of the form's
 * canvas, so its position is relative to the canvas and Qt deletes it along with the canvas. A new
 * caption, width limit or font sends a label through one function that measures and resizes it. A
 * click runs the caller's handler inside a catch that hands failures to the application. Buttons
 * and radio items share one focus painter, which runs after the style has drawn.
 */
#include "ui/controls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <limits>

#include "ui/application.h"
#include "ui/path_text.h"
#include "ui/qt_text.h"

namespace kelvorin {

TLabel::TLabel(TForm& owner, int left, int top, std::string_view caption) : QLabel(owner.Canvas()) {
  setTextFormat(Qt::PlainText);  // a caption is shown as written, never as markup
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  move(left, top);
  SetCaption(caption);
}

void TLabel::SetCaption(std::string_view caption) {
  caption_ = caption;
  show_caption();
}

void TLabel::SetElideWidth(int width) {
  elide_width_ = width;
  show_caption();
}

// The label's size comes from the font's metrics, so a font change has to elide and measure again.
void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) show_caption();
}

// Works from the stored bytes each time, never from the shown text, so a wider limit brings elided
// letters back. With a limit of 100 pixels, a caption 250 wide loses its middle, while one exactly
// 100 wide stays whole.
void TLabel::show_caption() {
  const QFontMetrics metrics(font());
  const QString whole = display_text(caption_);
  const bool elided = elide_width_ > 0 && metrics.horizontalAdvance(whole) > elide_width_;
  setText(elided ? metrics.elidedText(whole, Qt::ElideMiddle, elide_width_) : whole);
  if (elide_width_ > 0) setToolTip(whole);
  // Measures text(), not the whole caption: an elided label takes only the room of what it shows.
  resize(metrics.horizontalAdvance(text()), metrics.height());
}

TButton::TButton(TForm& owner, QRect bounds, std::string_view caption, Handler on_click)
    : QPushButton(to_qstring(caption), owner.Canvas()),
      owner_(owner),
      on_click_(std::move(on_click)) {
  setGeometry(bounds);
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &TButton::click_handler);
}

namespace {

// A radio item with the same focus mark as the buttons.
class RadioItem : public QRadioButton {
 public:
  RadioItem(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QRadioButton::paintEvent(event);
    paint_focus_mark(*this);
  }
};

}  // namespace

void paint_focus_mark(QWidget& widget) {
  if (!widget.hasFocus()) return;
  QPainter painter(&widget);
  painter.setPen(QPen(widget.palette().color(QPalette::WindowText), 1, Qt::DotLine));
  // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height, so -4
  // at the right and bottom leaves the same three-pixel gap as 3 at the left and top.
  painter.drawRect(widget.rect().adjusted(3, 3, -4, -4));
}

void TButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  paint_focus_mark(*this);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the number pad carries KeypadModifier, so that one is masked out. With Ctrl, Shift or
  // Alt held, the key goes on to Qt.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

// Qt must not see an exception unwind through its event loop.
void TButton::click_handler() {
  try {
    // Calling an empty std::function would throw, so a button without a handler does nothing.
    if (on_click_) on_click_(this);
  } catch (...) {
    owner_.Application().HandleException(std::current_exception());
  }
}

TEdit::TEdit(TForm& owner, QRect bounds, std::string_view text) : QLineEdit(owner.Canvas()) {
  setGeometry(bounds);
  // Must come before SetText, because QLineEdit cuts a text to the limit in force when it is set.
  setMaxLength(std::numeric_limits<int>::max());  // no limit of our own on the text
  SetText(text);
}

std::string TEdit::Text() const {
  return text().toUtf8().toStdString();
}

void TEdit::SetText(std::string_view text) {
  setText(to_qstring(text));
}

void TEdit::SetReadOnly(bool read_only) {
  setReadOnly(read_only);
  QPalette colours = palette();
  // Taken from the application, not from this widget, whose own Base may already be the read-only
  // colour; this is how the normal colour comes back.
  const QPalette defaults = QApplication::palette(this);
  colours.setColor(QPalette::Base,
                   read_only ? defaults.color(QPalette::Window) : defaults.color(QPalette::Base));
  setPalette(colours);
}

TRadioGroup::TRadioGroup(TForm& owner, QRect bounds, std::string_view caption,
                         std::initializer_list<std::string_view> items)
    : QGroupBox(to_qstring(caption), owner.Canvas()) {
  setGeometry(bounds);
  auto* column = new QVBoxLayout(this);
  // The substitute font is wider than the designed one: the items take the
  // group's whole width.
  column->setContentsMargins(2, 2, 0, 2);
  column->setSpacing(0);
  int id = 0;
  for (const std::string_view item : items) {
    auto* button = new RadioItem(to_qstring(item), this);
    // Ids count up from 0 in the order of the items, which makes checkedId() the item's position.
    buttons_.addButton(button, id++);
    column->addWidget(button);
  }
  // Wider than designed where the font needs it: no letter is cut.
  resize(std::max(width(), minimumSizeHint().width()), height());
  // Needs the buttons in place. With no items it selects nothing and ItemIndex() stays -1.
  SetItemIndex(0);
}

void TRadioGroup::SetItemIndex(int index) {
  // An index without a button leaves the selection as it was. The button group is exclusive, so
  // checking one button clears the previous one.
  if (QAbstractButton* button = buttons_.button(index)) button->setChecked(true);
}

}  // namespace kelvorin
