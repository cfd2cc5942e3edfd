// The controls of a form: labels, push buttons, edit boxes and radio groups.
// Captions and texts are bytes (UTF-8 for what the user types); a label's
// caption reads back exactly the bytes last written.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace kelvorin {

// A caption that sizes itself to its text. A caption that is not UTF-8 (a
// CP932 file name) is shown as well as display_text can.
class TLabel : public QLabel {
 public:
  TLabel(TForm& owner, int left, int top, std::string_view caption);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  // A caption wider than `width` pixels is shown with its middle elided and
  // whole as the tooltip, so that two long paths stay distinguishable.
  void SetElideWidth(int width);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void show_caption();
  std::string caption_;
  int elide_width_ = 0;  // 0: never elided
};

// A push button. An exception escaping its click handler goes to the
// application's exception display; the window stays usable.
// Draws a dotted focus mark inside `widget`'s rectangle when it has the focus:
// the style's own mark is a faint tint that users miss.
void paint_focus_mark(QWidget& widget);

// Return and Enter press a focused button, as Space does.
class TButton : public QPushButton {
 public:
  using Handler = std::function<void(TObject* sender)>;
  TButton(TForm& owner, QRect bounds, std::string_view caption, Handler on_click);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void click_handler();
  TForm& owner_;
  Handler on_click_;
};

// A single-line edit box without a length limit.
class TEdit : public QLineEdit {
 public:
  TEdit(TForm& owner, QRect bounds, std::string_view text);
  std::string Text() const;
  void SetText(std::string_view text);
  bool ReadOnly() const { return isReadOnly(); }
  // A read-only box takes the window's colour, so that it looks read-only.
  void SetReadOnly(bool read_only);
};

// A captioned group of radio buttons in one column; exactly one is selected.
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(TForm& owner, QRect bounds, std::string_view caption,
              std::initializer_list<std::string_view> items);
  int ItemIndex() const { return buttons_.checkedId(); }
  void SetItemIndex(int index);
  QAbstractButton* Item(int index) const { return buttons_.button(index); }

 private:
  QButtonGroup buttons_;
};

}  // namespace kelvorin
