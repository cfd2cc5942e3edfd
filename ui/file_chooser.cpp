/*
 * A file dialog that keeps two forms of each name: decoded text for the screen and the raw bytes
 * for the file system. OpenFolder sets the current folder and list_entries fills the list from it,
 * storing the bytes in each item. Clicks, key moves and typing all end up as text in the name box,
 * and accept turns that text back into a path. A folder is entered instead of chosen, so chosen_
 * is set only when a path that is not a folder is confirmed.
 */
#include "ui/file_chooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/path_text.h"
#include "ui/qt_text.h"

namespace kelvorin {
namespace {

namespace fs = std::filesystem;

// Item data slots: the entry's raw name, and whether it is a folder. The shown text can't serve
// for either, as decoding may lose bytes and folders get a "/" added.
constexpr int kBytesRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

// Only the name's letters are lowered, so the suffix must be given in lower case: for "b.TXT" and
// ".txt" the last four bytes are compared as ".txt". The size check keeps the start position
// inside the name.
bool ends_with_ignoring_case(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      const auto lower = [](char c) {
                        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                      };
                      return a == lower(b);
                    });
}

// An error, such as a path that does not exist, counts as not a folder, which lets a new file name
// through in accept.
bool is_folder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::string joined(const std::string& folder, const std::string& name) {
  // Avoids a double slash at the root: "/" and "a.csv" give "/a.csv".
  if (folder.empty() || folder.ends_with('/')) return folder + name;
  return folder + "/" + name;
}

QByteArray byte_array(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

bool is_data_file_name(const std::string& name) {
  for (std::string_view suffix : {".csv", ".txt", ".gz", ".zst"}) {
    if (ends_with_ignoring_case(name, suffix)) return true;
  }
  return false;
}

FileChooser::FileChooser(FileDialogKind kind, const std::string& folder, const std::string& name,
                         QWidget* parent)
    : QDialog(parent) {
  const bool open = kind == FileDialogKind::kOpen;
  setWindowTitle(open ? tr("Open") : tr("Save As"));
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Look in:"), this));
  look_in_ = new QLineEdit(this);
  look_in_->setReadOnly(true);
  top->addWidget(look_in_, 1);
  auto* up = new QToolButton(this);
  up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up->setToolTip(tr("Parent folder"));
  top->addWidget(up);
  column->addLayout(top);
  entries_ = new QListWidget(this);
  column->addWidget(entries_, 1);
  problem_ = new QLabel(this);
  problem_->setTextFormat(Qt::PlainText);
  problem_->hide();
  column->addWidget(problem_);
  auto* form = new QFormLayout;
  name_ = new QLineEdit(this);
  form->addRow(tr("File name:"), name_);
  filter_ = new QComboBox(this);
  filter_->addItem(tr("CSV files (*.csv *.txt *.gz *.zst)"));
  filter_->addItem(tr("All files (*)"));
  form->addRow(tr("Files of type:"), filter_);
  column->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(open ? tr("Open") : tr("Save"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  column->addWidget(buttons);
  resize(640, 440);

  connect(buttons, &QDialogButtonBox::accepted, this, &FileChooser::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &FileChooser::reject);
  connect(up, &QToolButton::clicked, this, [this] {
    const fs::path current = fs::absolute(fs::path(folder_.empty() ? "." : folder_));
    // The parent of "/" is "/" itself, so the button stays at the root.
    OpenFolder(current.has_parent_path() ? current.parent_path().native() : "/");
  });
  connect(filter_, &QComboBox::currentIndexChanged, this, [this] { list_entries(); });
  connect(entries_, &QListWidget::itemClicked, this, &FileChooser::entry_chosen);
  // Covers moves by keyboard, which send no click. The item is null when the list loses its
  // current entry, for instance on being cleared; entry_chosen ignores that.
  connect(entries_, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* item) { entry_chosen(item); });
  connect(entries_, &QListWidget::itemActivated, this, &FileChooser::entry_activated);

  // A name offered with another extension shows every file.
  if (!name.empty() && !is_data_file_name(name)) filter_->setCurrentIndex(1);
  OpenFolder(folder.empty() ? fs::current_path().native() : folder);
  name_->setText(display_text(name));
  name_->setFocus();
}

void FileChooser::OpenFolder(const std::string& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(folder), error);
  // Normalising resolves "." and ".." by text alone: "/data/x/../y/" becomes "/data/y/". If no
  // absolute path can be made, the folder is kept as given.
  folder_ = error ? folder : absolute.lexically_normal().native();
  // With a trailing slash, parent_path of "/data/y/" would be "/data/y" and the parent button
  // would not move up. The size check keeps "/" intact.
  if (folder_.size() > 1 && folder_.ends_with('/')) folder_.pop_back();
  look_in_->setText(display_text(folder_));
  list_entries();
}

void FileChooser::list_entries() {
  entries_->clear();
  struct Entry {
    std::string name;
    bool folder;
  };
  std::vector<Entry> found;
  std::error_code error;
  fs::directory_iterator listing(folder_, error);
  const bool all = filter_->currentIndex() == 1;
  // increment reports failure through error instead of throwing; entries read before a failure are
  // still listed, with the reason below them.
  for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
    std::string name = listing->path().filename().native();
    if (name.starts_with('.')) continue;
    // Kept apart from error so that one entry whose kind can't be read is treated as a file and
    // does not end the listing.
    std::error_code kind_error;
    const bool folder = listing->is_directory(kind_error);
    if (!folder && !all && !is_data_file_name(name)) continue;
    found.push_back({std::move(name), folder});
  }
  if (error) {
    problem_->setText(display_text(folder_ + ": " + error.message()));
    problem_->show();
  } else {
    problem_->hide();
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    // Folders come first, then names in byte order, so "B.csv" comes before "a.csv".
    return a.folder != b.folder ? a.folder : a.name < b.name;
  });
  for (const Entry& entry : found) {
    auto* item = new QListWidgetItem(display_text(entry.name) + (entry.folder ? "/" : ""));
    item->setData(kBytesRole, byte_array(entry.name));
    item->setData(kFolderRole, entry.folder);
    item->setIcon(style()->standardIcon(entry.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    entries_->addItem(item);
  }
}

void FileChooser::entry_chosen(QListWidgetItem* item) {
  // Selecting a folder leaves the name box alone, so a name typed for saving survives browsing.
  if (item == nullptr || item->data(kFolderRole).toBool()) return;
  name_->setText(item->text());
}

void FileChooser::entry_activated(QListWidgetItem* item) {
  if (item == nullptr) return;
  const std::string name = item->data(kBytesRole).toByteArray().toStdString();
  if (item->data(kFolderRole).toBool()) {
    OpenFolder(joined(folder_, name));
    return;
  }
  // accept reads the name box, so the activated entry has to be put there first.
  name_->setText(item->text());
  accept();
}

std::string FileChooser::typed_bytes(const QString& typed) const {
  // Matches against the shown text, since that is what a click puts in the name box. Folders are
  // skipped because their text carries the added "/".
  for (int row = 0; row < entries_->count(); ++row) {
    const QListWidgetItem* item = entries_->item(row);
    if (!item->data(kFolderRole).toBool() && item->text() == typed) {
      return item->data(kBytesRole).toByteArray().toStdString();
    }
  }
  return typed.toUtf8().toStdString();
}

void FileChooser::accept() {
  const QString typed = name_->text();
  // With no name, confirming does nothing and the dialog stays open.
  if (typed.isEmpty()) return;
  // A typed path starting with "/" replaces the current folder; anything else is taken relative to
  // it, so "sub/a.csv" in "/data" gives "/data/sub/a.csv".
  std::string path =
      typed.startsWith('/') ? path_bytes(typed) : joined(folder_, typed_bytes(typed));
  if (is_folder(path)) {  // a typed folder is opened, not chosen
    OpenFolder(path);
    name_->clear();
    return;
  }
  // Stored before the base class closes the dialog, so that a caller reading ChosenPath afterwards
  // finds it.
  chosen_ = std::move(path);
  QDialog::accept();
}

}  // namespace kelvorin
