/*
 * Shows modal boxes and choosers, each running its own event loop until the user answers. A
 * FocusKeeper made first in a method is destroyed last, after the dialog, and then returns the
 * focus. While question waits in exec, question_ lets withdraw_question, called from within that
 * loop, end it. A cancelled choice comes back as nullopt.
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "ui/file_chooser.h"
#include "ui/path_text.h"
#include "ui/qt_text.h"

namespace kelvorin {
namespace {

// Gives the focus back to the control that had it before a modal box: the
// window would otherwise pass it to its first enabled control.
class FocusKeeper {
 public:
  FocusKeeper() : widget_(QApplication::focusWidget()) {}
  ~FocusKeeper() {
    // A control deleted, disabled or hidden while the box was open gets no focus; QPointer turns
    // null on deletion.
    if (widget_ && widget_->isEnabled() && widget_->isVisible()) {
      widget_->activateWindow();
      widget_->setFocus(Qt::OtherFocusReason);
    }
  }
  FocusKeeper(const FocusKeeper&) = delete;
  FocusKeeper& operator=(const FocusKeeper&) = delete;

 private:
  QPointer<QWidget> widget_;
};

void show_box(QMessageBox::Icon icon, std::string_view title, std::string_view text) {
  const FocusKeeper focus;
  QMessageBox box;  // no parent: centred on the screen
  box.setIcon(icon);
  box.setWindowTitle(to_qstring(title));
  box.setTextFormat(Qt::PlainText);  // a path or message is shown as typed, never as markup
  box.setText(display_text(text));   // a reason may name a file whose name is not UTF-8
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void QtDialogs::message_box(std::string_view title, std::string_view text) {
  show_box(QMessageBox::NoIcon, title, text);
}

void QtDialogs::error_box(std::string_view title, std::string_view text) {
  show_box(QMessageBox::Critical, title, text);
}

bool QtDialogs::question(std::string_view title, std::string_view text) {
  const FocusKeeper focus;
  QMessageBox box;
  question_ = &box;
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(to_qstring(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(display_text(text));
  QPushButton* yes = box.addButton(QCoreApplication::translate("kelvorin::QtDialogs", "&Yes"),
                                   QMessageBox::YesRole);
  QPushButton* no =
      box.addButton(QCoreApplication::translate("kelvorin::QtDialogs", "&No"), QMessageBox::NoRole);
  // Enter on the freshly opened box and Esc both answer No.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  // Cleared once the loop ends, so that a late withdrawal finds nothing to close.
  question_ = nullptr;
  // Clicking Yes is the one way to true: done() from withdraw_question clicks no button, so a
  // withdrawn question counts as No.
  return box.clickedButton() == yes;
}

void QtDialogs::withdraw_question() {
  if (question_) question_->done(QMessageBox::No);
}

std::optional<std::string> QtDialogs::choose_file(FileDialogKind kind, std::string_view current) {
  const FocusKeeper focus;
  std::string folder;
  std::string name(current);
  if (const auto slash = name.rfind('/'); slash != std::string::npos) {
    // "/data/in.csv" gives "/data" and "in.csv"; "/in.csv" keeps the slash as its folder, "/", not
    // an empty one; a bare name leaves the folder empty.
    folder = name.substr(0, slash == 0 ? 1 : slash);
    name.erase(0, slash + 1);
  }
  FileChooser dialog(kind, folder, name);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ChosenPath();
}

std::optional<std::string> QtDialogs::choose_folder(std::string_view current) {
  const FocusKeeper focus;
  const QString folder = QFileDialog::getExistingDirectory(
      nullptr, QCoreApplication::translate("kelvorin::OptionsPanel", "Work folder"),
      display_text(current), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // getExistingDirectory returns an empty string when cancelled.
  if (folder.isEmpty()) return std::nullopt;
  return path_bytes(folder);
}

}  // namespace kelvorin
