/*
 * Builds the form of job options and carries values both ways between its rows and a JobOptions.
 * Options reads the rows, SetOptions fills them, and OptionsToRun puts in a start folder where
 * none is chosen. The work folder differs from the other rows: work_dir_ holds its bytes and the
 * line edit just shows them. The changed signal carries no value, so a listener calls Options for
 * the new state.
 */
#include "ui/options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/path_text.h"

namespace kelvorin {
namespace {

// The delimiters the command line takes, as -t names them.
constexpr char kDelimiters[] = {',', ';', '|', ':', '\t'};

}  // namespace

OptionsPanel::OptionsPanel(FolderChooser choose_folder, QWidget* parent)
    : QWidget(parent), choose_folder_(std::move(choose_folder)) {
  rows_ = new QFormLayout(this);

  header_ = new QCheckBox(tr("First line is a header"), this);
  header_->setToolTip(
      tr("--header: the first line is neither sorted nor totalled; the output "
         "starts with its key and item fields"));
  rows_->addRow(header_);

  const auto check = [this](const QString& text, const QString& tip) {
    auto* box = new QCheckBox(text, this);
    box->setToolTip(tip);
    rows_->addRow(box);
    connect(box, &QCheckBox::toggled, this, &OptionsPanel::changed);
    return box;
  };
  exact_ = check(tr("Exact totals"),
                 tr("--exact: exact decimal totals (up to 24 integer digits and 18 decimals)"));
  amounts_ = check(tr("Money notation"),
                   tr("--amounts: items written as money (\"1,234\", ¥1,000, ▲100, (100)) "
                      "are read as their amounts"));
  strict_ =
      check(tr("Strict reading"),
            tr("--strict: the job fails at the first line whose item is not wholly a number"));
  rfc4180_ = check(tr("RFC 4180 fields"),
                   tr("--rfc4180: quoted fields with \"\" for a quote, delimiters and line breaks "
                      "inside quotes, blanks kept"));

  delimiter_ = new QComboBox(this);
  for (const char delimiter : kDelimiters) {
    // The character travels as the item's data, since the text can be a translated word such as
    // "tab".
    delimiter_->addItem(delimiter == '\t' ? tr("tab") : QString(QChar(delimiter)),
                        QVariant(static_cast<int>(delimiter)));
  }
  rows_->addRow(tr("Delimiter (-t):"), delimiter_);
  encoding_ = new QComboBox(this);
  // The order counts: Options and SetOptions take index 1 as UTF-8 and index 0 as CP932.
  encoding_->addItem(QStringLiteral("cp932"));
  encoding_->addItem(QStringLiteral("utf-8"));
  rows_->addRow(tr("Encoding (--encoding):"), encoding_);
  connect(delimiter_, &QComboBox::currentIndexChanged, this, &OptionsPanel::changed);
  connect(encoding_, &QComboBox::currentIndexChanged, this, &OptionsPanel::changed);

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
  // The special text stands for the minimum, so 0 has to stay the lowest value for "all cores" to
  // show.
  threads_->setRange(0, static_cast<int>(kMaxJobThreads));
  threads_->setSpecialValueText(tr("all cores"));
  rows_->addRow(tr("Threads (-j):"), threads_);

  connect(header_, &QCheckBox::toggled, this, &OptionsPanel::changed);
  connect(threads_, &QSpinBox::valueChanged, this, &OptionsPanel::changed);
  connect(choose, &QPushButton::clicked, this, [this] {
    std::error_code error;
    // With an error_code current_path does not throw; if it fails, the chooser is given an empty
    // start folder.
    const std::string start =
        work_dir_.empty() ? std::filesystem::current_path(error).native() : work_dir_;
    // A cancelled chooser leaves the folder as it was and emits nothing.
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
  JobOptions options;
  options.header = header_->isChecked();
  options.exact = exact_->isChecked();
  options.amounts = amounts_->isChecked();
  options.strict = strict_->isChecked();
  options.dialect.rfc4180 = rfc4180_->isChecked();
  options.dialect.delimiter = static_cast<char>(delimiter_->currentData().toInt());
  options.dialect.encoding =
      encoding_->currentIndex() == 1 ? TextEncoding::kUtf8 : TextEncoding::kCp932;
  options.work_dir = work_dir_;
  options.threads = static_cast<std::size_t>(threads_->value());
  return options;
}

void OptionsPanel::SetOptions(const JobOptions& options) {
  // Each row that takes a new value emits changed at once, so a listener may read a mix of old and
  // new options. The work folder emits nothing here.
  header_->setChecked(options.header);
  exact_->setChecked(options.exact);
  amounts_->setChecked(options.amounts);
  strict_->setChecked(options.strict);
  rfc4180_->setChecked(options.dialect.rfc4180);
  const int delimiter = delimiter_->findData(QVariant(static_cast<int>(options.dialect.delimiter)));
  // findData gives -1 for a delimiter not in the list; '#' would select the first entry, the
  // comma, and Options would then return ','.
  delimiter_->setCurrentIndex(delimiter >= 0 ? delimiter : 0);
  encoding_->setCurrentIndex(options.dialect.encoding == TextEncoding::kUtf8 ? 1 : 0);
  work_dir_ = options.work_dir.native();
  show_work_dir();
  // The limit is applied before the cast, so a huge std::size_t cannot turn into a negative int.
  threads_->setValue(static_cast<int>(std::min<std::size_t>(options.threads, kMaxJobThreads)));
}

JobOptions OptionsPanel::OptionsToRun() const {
  JobOptions options = Options();
  if (work_dir_.empty()) {
    std::error_code error;
    options.work_dir = std::filesystem::current_path(error);
    // The start directory may have no readable name, for example after its removal; "." still
    // refers to it.
    if (error) options.work_dir = ".";
  }
  return options;
}

}  // namespace kelvorin
