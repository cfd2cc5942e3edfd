// The open and save dialog on a folder with a CP932 file name, and the boxes'
// focus and withdrawal, on Qt's own widgets.
#include "ui/file_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>

#include "ui/qt_dialogs.h"

namespace kelvorin {
namespace {

// The escape \x7b ends at the dot because "." is not a hex digit.
const std::string kCp932Name = "\x93\xfa\x96\x7b.csv";  // 日本.csv in CP932

// A failed QVERIFY marks the test as failed but returns only from this helper; the calling
// function goes on.
void make_file(const std::string& path) {
  std::ofstream file(path);
  QVERIFY(file.good());
}

QStringList texts(const QListWidget* list) {
  QStringList shown;
  for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
  return shown;
}

// Closes the modal box that opens next, as a click on its default button.
void close_next_box() {
  // The timer can fire only once the box runs its own event loop, so this must be called before
  // the box is opened.
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
}

}  // namespace

class FileChooserTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs init before each test function, so every test starts with a fresh folder. The
  // entries cover a name that is not UTF-8, an extension in capitals, another file type, a hidden
  // file and a folder.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    folder_ = QFile::encodeName(dir_->path()).toStdString();
    make_file(folder_ + "/" + kCp932Name);
    make_file(folder_ + "/a.csv");
    make_file(folder_ + "/b.TXT");
    make_file(folder_ + "/notes.md");
    make_file(folder_ + "/.hidden.csv");
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
  }

  void listsCp932NamesDecodedAndHandsBackTheirBytes() {
    FileChooser dialog(FileDialogKind::kOpen, folder_, "");
    QCOMPARE(dialog.windowTitle(), QString("Open"));
    QCOMPARE(dialog.Filter()->itemText(0), QString("CSV files (*.csv *.txt *.gz *.zst)"));
    QCOMPARE(dialog.Filter()->itemText(1), QString("All files (*)"));
    // The folder leads although "s" sorts after "a" and "b"; the CP932 name is last because its
    // first byte, 0x93, is above the ASCII letters. The hidden file is missing under both filters.
    QCOMPARE(texts(dialog.Entries()), (QStringList{"sub/", "a.csv", "b.TXT", "日本.csv"}));
    dialog.Filter()->setCurrentIndex(1);
    QCOMPARE(texts(dialog.Entries()),
             (QStringList{"sub/", "a.csv", "b.TXT", "notes.md", "日本.csv"}));
    // Row 4 is the CP932 entry now that notes.md takes row 3. Setting the row sends
    // currentItemChanged, as a key press would, and that fills the name box.
    dialog.Entries()->setCurrentRow(4);
    QCOMPARE(dialog.NameEdit()->text(), QString("日本.csv"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.ChosenPath(), folder_ + "/" + kCp932Name);
  }

  void typedNamesOpenFoldersOrNameNewFiles() {
    FileChooser dialog(FileDialogKind::kSave, folder_, "a-totals.csv");
    QCOMPARE(dialog.windowTitle(), QString("Save As"));
    QCOMPARE(dialog.NameEdit()->text(), QString("a-totals.csv"));
    dialog.NameEdit()->setText("sub");
    dialog.accept();  // a folder is opened, not chosen
    QCOMPARE(dialog.Folder(), folder_ + "/sub");
    // A dialog's result starts as Rejected, so this shows that opening the folder did not confirm
    // anything.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.Entries()->count() == 0);
    // No listed entry reads like this, so the name is passed on as UTF-8; the path also shows that
    // the dialog is now working in "sub".
    dialog.NameEdit()->setText("新しい.csv");
    dialog.accept();
    QCOMPARE(dialog.ChosenPath(), folder_ + "/sub/新しい.csv");
  }

  void typedCp932NameKeepsTheEntrysBytes() {
    FileChooser dialog(FileDialogKind::kSave, folder_, "");
    // The text typed here is UTF-8, yet the result must carry the CP932 bytes, because the listed
    // file is shown with the same text.
    dialog.NameEdit()->setText("日本.csv");
    dialog.accept();
    QCOMPARE(dialog.ChosenPath(), folder_ + "/" + kCp932Name);
  }

  void anOfferedNameOfAnotherKindShowsAllFiles() {
    FileChooser dialog(FileDialogKind::kOpen, folder_, "notes.md");
    // "notes.md" has none of the data extensions; under the first filter the offered file would
    // not appear in its own folder's list.
    QCOMPARE(dialog.Filter()->currentIndex(), 1);
    QVERIFY(texts(dialog.Entries()).contains("notes.md"));
  }

  void aFolderThatCannotBeListedSaysWhy() {
    FileChooser dialog(FileDialogKind::kOpen, folder_ + "/missing", "");
    QCOMPARE(dialog.Entries()->count(), 0);
    QLabel* problem = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      // Only the start of the text is compared, since the system's error message after the colon
      // varies.
      if (label->text().startsWith(QString::fromStdString(folder_ + "/missing: "))) problem = label;
    }
    QVERIFY(problem != nullptr);
  }

  // The window passes the focus on while a box is up; it comes back after.
  void boxesGiveTheFocusBack() {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new QPushButton("first", &window);
    auto* second = new QPushButton("second", &window);
    column->addWidget(first);
    column->addWidget(second);
    window.show();
    window.activateWindow();
    // focusWidget reports a widget only while its window is active, so the test waits for that
    // before setting the focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    second->setFocus();
    QtDialogs dialogs;
    close_next_box();
    dialogs.message_box("Kelvorin", "done");
    // Focus may return only after further events have run, so the check is retried. The second
    // round uses the other button, so a fixed choice of button could not pass both.
    QTRY_COMPARE(QApplication::focusWidget(), second);
    first->setFocus();
    close_next_box();
    dialogs.error_box("Kelvorin", "failed");
    QTRY_COMPARE(QApplication::focusWidget(), first);
  }

  void aWithdrawnQuestionAnswersNo() {
    QtDialogs dialogs;
    // question blocks in its own event loop, where the timer fires and withdraws it; dialogs
    // outlives the call, so capturing it by reference holds.
    QTimer::singleShot(0, [&dialogs] { dialogs.withdraw_question(); });
    QCOMPARE(dialogs.question("Kelvorin", "Stop?"), false);
    dialogs.withdraw_question();  // nothing open: nothing happens
  }

 private:
  // Assigning a new directory in init destroys the previous one, which removes its folder and
  // files from disk.
  std::unique_ptr<QTemporaryDir> dir_;
  std::string folder_;
};

}  // namespace kelvorin

QTEST_MAIN(kelvorin::FileChooserTest)
#include "file_chooser_test.moc"
