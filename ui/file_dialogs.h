// The open and save file dialogs of a form. Each remembers the last confirmed
// file name and offers it as the initial choice the next time.
#pragma once

#include <QObject>
#include <string>

#include "ui/dialogs.h"
#include "ui/form.h"

namespace kelvorin {

class TFileDialog : public QObject {
 public:
  // Runs the modal dialog; true when the user confirmed a file, whose full
  // path is then the FileName. The current directory is left as it is.
  bool Execute();
  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string file_name) { file_name_ = std::move(file_name); }

 protected:
  TFileDialog(TForm& owner, FileDialogKind kind);

 private:
  TForm& owner_;
  FileDialogKind kind_;
  std::string file_name_;
};

// The chosen file need not exist.
class TOpenDialog : public TFileDialog {
 public:
  explicit TOpenDialog(TForm& owner) : TFileDialog(owner, FileDialogKind::kOpen) {}
};

// An existing file is taken without asking.
class TSaveDialog : public TFileDialog {
 public:
  explicit TSaveDialog(TForm& owner) : TFileDialog(owner, FileDialogKind::kSave) {}
};

}  // namespace kelvorin
