// The open and save file dialogs of a form. Each remembers the last confirmed
// file name and offers it as the initial choice the next time.
#pragma once

#include <QObject>
#include <string>
#include <string_view>

#include "ui/dialogs.h"
#include "ui/form.h"

namespace kelvorin {

class TFileDialog : public QObject {
 public:
  // Runs the modal dialog; true when the user confirmed a file, whose full
  // path is then the FileName. The current directory is left as it is.
  bool Execute();
  // "<path> already exists.\nDo you want to replace it?", translated, as
  // UTF-8 with the path decoded for display.
  static std::string ReplaceQuestion(std::string_view path);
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

// Asks before an existing file is taken; No runs the dialog again.
class TSaveDialog : public TFileDialog {
 public:
  explicit TSaveDialog(TForm& owner) : TFileDialog(owner, FileDialogKind::kSave) {}
};

}  // namespace kelvorin
