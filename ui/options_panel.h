// The job's options in the window, each the same as the command line's option
// of that name: "First line is a header" (--header), exact totals (--exact),
// money notation (--amounts), strict reading (--strict), RFC 4180 fields
// (--rfc4180), the delimiter (-t), the encoding (--encoding), "Work folder"
// (-T) and "Threads" (-j): the job's own JobOptions. Each option is one row; a
// further option is one more row and one more line in Options and SetOptions.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "job/job_description.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

namespace kelvorin {

class OptionsPanel : public QWidget {
  Q_OBJECT

 public:
  // `choose_folder` runs the folder chooser from the folder it is given and
  // returns the confirmed folder's bytes, nothing when cancelled.
  using FolderChooser = std::function<std::optional<std::string>(const std::string& current)>;
  OptionsPanel(FolderChooser choose_folder, QWidget* parent = nullptr);

  // The rows as set, as the settings keep them: work_dir is the chosen
  // folder's bytes, empty while none is chosen (the folder the program
  // started in).
  JobOptions Options() const;
  void SetOptions(const JobOptions& options);
  // Options() for a job to run: work files go to the chosen folder, or to the
  // start directory by its full name, so that a failure there names the folder.
  JobOptions OptionsToRun() const;

  // The rows, for tests and for the window's tab order.
  QCheckBox* Header() const { return header_; }
  QLineEdit* WorkDir() const { return work_dir_text_; }
  QWidget* WorkDirButton() const { return work_dir_button_; }
  QSpinBox* Threads() const { return threads_; }
  QCheckBox* Exact() const { return exact_; }
  QCheckBox* Amounts() const { return amounts_; }
  QCheckBox* Strict() const { return strict_; }
  QCheckBox* Rfc4180() const { return rfc4180_; }
  QComboBox* Delimiter() const { return delimiter_; }
  QComboBox* Encoding() const { return encoding_; }

 signals:
  void changed();

 private:
  void show_work_dir();

  FolderChooser choose_folder_;
  QFormLayout* rows_ = nullptr;
  QCheckBox* header_ = nullptr;
  QCheckBox* exact_ = nullptr;
  QCheckBox* amounts_ = nullptr;
  QCheckBox* strict_ = nullptr;
  QCheckBox* rfc4180_ = nullptr;
  QComboBox* delimiter_ = nullptr;
  QComboBox* encoding_ = nullptr;
  std::string work_dir_;
  QLineEdit* work_dir_text_ = nullptr;
  QWidget* work_dir_button_ = nullptr;
  QSpinBox* threads_ = nullptr;
};

}  // namespace kelvorin
