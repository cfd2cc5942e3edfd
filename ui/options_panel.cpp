#include "ui/options_panel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <system_error>

#include "ui/path_text.h"

namespace kelvorin {
namespace {

constexpr int kMaxThreads = 1024;  // as many as the command line takes

}  // namespace

OptionsPanel::OptionsPanel(FolderChooser choose_folder, QWidget* parent)
    : QWidget(parent), choose_folder_(std::move(choose_folder)) {
  rows_ = new QFormLayout(this);

  header_ = new QCheckBox(tr("First line is a header"), this);
  header_->setToolTip(
      tr("--header: the first line is neither sorted nor totalled; the output "
         "starts with its key and item fields"));
  rows_->addRow(header_);

  auto* work_dir_row = new QHBoxLayout;
  work_dir_text_ = new QLineEdit(this);
  work_dir_text_->setReadOnly(true);
  work_dir_text_->setPlaceholderText(tr("the folder the program started in"));
  auto* choose = new QPushButton(tr("Choose..."), this);
  work_dir_button_ = choose;
  work_dir_row->addWidget(work_dir_text_, 1);
  work_dir_row->addWidget(choose);
  rows_->addRow(tr("Work folder (-T):"), work_dir_row);

  threads_ = new QSpinBox(this);
  threads_->setRange(0, kMaxThreads);
  threads_->setSpecialValueText(tr("all cores"));
  rows_->addRow(tr("Threads (-j):"), threads_);

  connect(header_, &QCheckBox::toggled, this, &OptionsPanel::changed);
  connect(threads_, &QSpinBox::valueChanged, this, &OptionsPanel::changed);
  connect(choose, &QPushButton::clicked, this, [this] {
    std::error_code error;
    const std::string start =
        work_dir_.empty() ? std::filesystem::current_path(error).native() : work_dir_;
    if (auto folder = choose_folder_(start)) {
      work_dir_ = std::move(*folder);
      show_work_dir();
      emit changed();
    }
  });
}

void OptionsPanel::show_work_dir() {
  work_dir_text_->setText(display_text(work_dir_));
}

JobOptions OptionsPanel::Options() const {
  return {header_->isChecked(), work_dir_, threads_->value()};
}

void OptionsPanel::SetOptions(const JobOptions& options) {
  header_->setChecked(options.header);
  work_dir_ = options.work_dir;
  show_work_dir();
  threads_->setValue(options.threads);
}

void OptionsPanel::ApplyTo(JobRequest& request) const {
  request.header = header_->isChecked();
  std::error_code error;
  request.work_dir =
      !work_dir_.empty() ? std::filesystem::path(work_dir_) : std::filesystem::current_path(error);
  if (error) request.work_dir = ".";
  request.threads = static_cast<std::size_t>(threads_->value());
}

}  // namespace kelvorin
