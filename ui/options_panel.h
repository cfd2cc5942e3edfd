// The job's options in the window, each the same as the command line's option
// of that name: "First line is a header" (--header), "Work folder" (-T) and
// "Threads" (-j). Each option is one row; a further option is one more row and
// one more line in ApplyTo.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "job/job.h"

class QCheckBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

namespace kelvorin {

struct JobOptions {
  bool header = false;
  std::string work_dir;  // bytes; empty: the directory the program started in
  int threads = 0;       // 0: the machine's cores
  bool operator==(const JobOptions&) const = default;
};

class OptionsPanel : public QWidget {
  Q_OBJECT

 public:
  // `choose_folder` runs the folder chooser from the folder it is given and
  // returns the confirmed folder's bytes, nothing when cancelled.
  using FolderChooser = std::function<std::optional<std::string>(const std::string& current)>;
  OptionsPanel(FolderChooser choose_folder, QWidget* parent = nullptr);

  JobOptions Options() const;
  void SetOptions(const JobOptions& options);
  // Sets the request's fields from the rows. Work files go to the chosen
  // folder, or to the start directory by its full name, so that a failure
  // there names the folder.
  void ApplyTo(JobRequest& request) const;

  // The rows, for tests and for the window's tab order.
  QCheckBox* Header() const { return header_; }
  QLineEdit* WorkDir() const { return work_dir_text_; }
  QWidget* WorkDirButton() const { return work_dir_button_; }
  QSpinBox* Threads() const { return threads_; }

 signals:
  void changed();

 private:
  void show_work_dir();

  FolderChooser choose_folder_;
  QFormLayout* rows_ = nullptr;
  QCheckBox* header_ = nullptr;
  std::string work_dir_;
  QLineEdit* work_dir_text_ = nullptr;
  QWidget* work_dir_button_ = nullptr;
  QSpinBox* threads_ = nullptr;
};

}  // namespace kelvorin
