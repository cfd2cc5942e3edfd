#include "ui/file_dialogs.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

#include "ui/application.h"
#include "ui/path_text.h"

namespace kelvorin {

TFileDialog::TFileDialog(TForm& owner, FileDialogKind kind)
    : QObject(&owner), owner_(owner), kind_(kind) {}

namespace {

bool file_exists(const std::string& path) {
  // symlink_status looks at the link itself, so a dangling symbolic link still counts as an
  // existing file.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

// The path decoded on its own: a CP932 name beside a translated text.
std::string TFileDialog::ReplaceQuestion(std::string_view path) {
  return QCoreApplication::translate("kelvorin::TFileDialog",
                                     "%1 already exists.\nDo you want to replace it?")
      .arg(display_text(path))
      .toStdString();
}

bool TFileDialog::Execute() {
  TApplication& application = owner_.Application();
  // Answers that are refused change only this local copy, so cancelling later leaves file_name_ as
  // it was.
  std::string offered = file_name_;
  for (;;) {
    auto chosen = application.dialogs().choose_file(kind_, offered);
    if (!chosen) return false;
    // A click must not silently destroy a file: the save dialog asks, and
    // No offers the name again.
    if (kind_ == FileDialogKind::kSave && file_exists(*chosen) &&
        !application.dialogs().question(application.Title(), ReplaceQuestion(*chosen))) {
      offered = std::move(*chosen);
      continue;
    }
    file_name_ = std::move(*chosen);
    return true;
  }
}

}  // namespace kelvorin
