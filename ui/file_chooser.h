// The open and save dialog. Qt's own file dialog leaves out every name that is
// not valid UTF-8, so a file saved with a CP932 name could not be chosen; this
// one lists a folder's entries as bytes, shows each name decoded for display
// (display_text) and hands back the chosen entry's own bytes.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "ui/dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace kelvorin {

// Whether `name` ends with one of the data files' extensions (.csv .txt .gz
// .zst), in any case.
bool is_data_file_name(const std::string& name);

class FileChooser : public QDialog {
  Q_OBJECT

 public:
  // Starts in `folder` (bytes; "" is the current directory) with `name`
  // offered as the file name.
  FileChooser(FileDialogKind kind, const std::string& folder, const std::string& name,
              QWidget* parent = nullptr);

  // The confirmed file's full path as bytes; empty before a file is confirmed.
  const std::string& ChosenPath() const { return chosen_; }
  const std::string& Folder() const { return folder_; }
  // Lists `folder` (bytes); a folder that cannot be read lists nothing and
  // says why under the list.
  void OpenFolder(const std::string& folder);

  // The parts, for tests.
  QListWidget* Entries() const { return entries_; }
  QLineEdit* NameEdit() const { return name_; }
  QComboBox* Filter() const { return filter_; }

 public slots:
  void accept() override;

 private:
  void list_entries();
  void entry_chosen(QListWidgetItem* item);
  void entry_activated(QListWidgetItem* item);
  // The bytes of a typed name: a listed entry that reads the same keeps its
  // own bytes, any other name is UTF-8.
  std::string typed_bytes(const QString& typed) const;

  std::string folder_;
  std::string chosen_;
  QLineEdit* look_in_ = nullptr;
  QListWidget* entries_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* filter_ = nullptr;
  QLabel* problem_ = nullptr;
};

}  // namespace kelvorin
