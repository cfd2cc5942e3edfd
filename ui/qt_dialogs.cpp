#include "ui/qt_dialogs.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "ui/path_text.h"
#include "ui/qt_text.h"

namespace kelvorin {
namespace {

void show_box(QMessageBox::Icon icon, std::string_view title, std::string_view text) {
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
  QMessageBox box;
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(to_qstring(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(display_text(text));
  QPushButton* yes = box.addButton(QMessageBox::Yes);
  box.setDefaultButton(box.addButton(QMessageBox::No));
  box.exec();
  return box.clickedButton() == yes;
}

std::optional<std::string> QtDialogs::choose_file(FileDialogKind kind, std::string_view current) {
  QFileDialog dialog;
  // Qt's own dialog on every desktop: the options below hold everywhere and the
  // chosen name is always a real path.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);  // a file that does not exist yet is accepted
  if (kind == FileDialogKind::kSave) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the save dialog asks through question()
  }
  if (!current.empty()) {
    const QString path =
        QFile::decodeName(QByteArray(current.data(), static_cast<qsizetype>(current.size())));
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(path);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return path_bytes(dialog.selectedFiles().constFirst());
}

}  // namespace kelvorin
