#include "ui/file_dialogs.h"

#include "ui/application.h"

namespace kelvorin {

TFileDialog::TFileDialog(TForm& owner, FileDialogKind kind)
    : QObject(&owner), owner_(owner), kind_(kind) {}

bool TFileDialog::Execute() {
  auto chosen = owner_.Application().dialogs().choose_file(kind_, file_name_);
  if (!chosen) return false;
  file_name_ = std::move(*chosen);
  return true;
}

}  // namespace kelvorin
