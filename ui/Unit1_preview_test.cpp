// The preview of the input: its first lines cut into fields as the job cuts
// them, columns picked as keys and items through the key editor's commands,
// the options that reach the job and the output's first lines afterwards.
#include <sys/stat.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <memory>

#include "ui/preview_text.h"
#include "ui/recording_dialogs.h"

namespace kelvorin {
namespace {

// Copies the bytes without any decoding, so captions and edit texts are compared byte for byte.
QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

// Relative names resolve against the temporary folder that init makes current. A failed check here
// ends only this helper; the calling test goes on with the failure recorded. The QFile destructor
// closes and flushes the file before the caller uses it.
void write_file(const QString& name, const QByteArray& content) {
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened gives a marker text, so a comparison with it fails visibly and is
// not mistaken for an empty file.
QByteArray read_file(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll();
}

QStringList header_texts(const QAbstractItemModel& model) {
  QStringList texts;
  for (int column = 0; column < model.columnCount(); ++column) {
    texts << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  return texts;
}

// Visits columnCount() cells in each row, so a row with fewer fields than the model has columns
// comes back padded with whatever the model shows there. Header captions are not included.
QList<QStringList> cells(const QAbstractItemModel& model) {
  QList<QStringList> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList fields;
    for (int column = 0; column < model.columnCount(); ++column) {
      fields << model.data(model.index(row, column), Qt::DisplayRole).toString();
    }
    rows << fields;
  }
  return rows;
}

// Triggers the entry of the column's menu that reads `text`.
bool pick(PreviewPane& pane, int column, const QString& text) {
  // The caller owns the menu that ColumnMenu returns. It has to outlive trigger(), since the
  // menu's actions are used here; it is deleted on both ways out. Columns count from 1, and a text
  // that matches no entry gives false, which callers check with QVERIFY.
  std::unique_ptr<QMenu> menu(pane.ColumnMenu(column));
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      action->trigger();
      return true;
    }
  }
  return false;
}

QStringList menu_texts(PreviewPane& pane, int column) {
  std::unique_ptr<QMenu> menu(pane.ColumnMenu(column));
  QStringList texts;
  for (const QAction* action : menu->actions()) texts << action->text();
  return texts;
}

}  // namespace

// Stands in for the desktop's file manager.
class FolderOpener : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    directory_ = std::make_unique<QTemporaryDir>();
    QVERIFY(directory_->isValid());
    // Must be read before setCurrent, as cleanup returns the process to this folder.
    previous_directory_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory_->path()));
    window_ = std::make_unique<TestWindow>();
  }
  void cleanup() {
    // The window goes first, then the process leaves the folder, and only then is the folder
    // deleted, so nothing still stands in it when it is removed.
    window_.reset();
    QVERIFY(QDir::setCurrent(previous_directory_));
    directory_.reset();
  }

  // Qt Test pairs this with the test of the same name without _data and runs that test once per
  // row.
  void linesAreCutAsTheJobCutsThemAndDecodedForDisplay_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QStringList>>("rows");
    // The second bytes of these characters lie in the ASCII range: \x7b alone would be '{' and
    // \x65 'e'. They must be read as pairs to give the expected text.
    QTest::newRow("CP932") << QByteArray("\x93\xfa\x96\x7b,1\n\x83\x65\x83\x58\x83\x67,22\n")
                           << QList<QStringList>{{"日本", "1"}, {"テスト", "22"}};
    // The three mark bytes must not end up in the first field, which is plain "name". The last
    // line has no newline and still yields a row.
    QTest::newRow("UTF-8 with a byte order mark")
        << QByteArray("\xEF\xBB\xBFname,値\nb,2") << QList<QStringList>{{"name", "値"}, {"b", "2"}};
    // A comma inside quotes does not cut the field. Quotes, blanks and the carriage return all
    // disappear, so "say ""hi""" becomes sayhi and "c d" becomes cd.
    QTest::newRow("quoted fields, blanks dropped")
        << QByteArray("\"a, b\",\"say \"\"hi\"\"\",c d\r\n")
        << QList<QStringList>{{"a,b", "sayhi", "cd"}};
    // An empty line stays a row with one empty field, and a short line is not padded: x gives one
    // field although the first line has three.
    QTest::newRow("short and empty lines")
        << QByteArray("a,b,c\n\nx\n") << QList<QStringList>{{"a", "b", "c"}, {""}, {"x"}};
  }
  void linesAreCutAsTheJobCutsThemAndDecodedForDisplay() {
    QFETCH(QByteArray, input);
    QFETCH(QList<QStringList>, rows);
    const PreviewLines preview = preview_of(input.toStdString());
    QCOMPARE(QList<QStringList>(preview.rows.begin(), preview.rows.end()), rows);
  }

  void onlyTheFirstLinesAreShownAndANamedPipeIsNotRead() {
    QByteArray many;
    // Line i starts with its own number, so the value in the last row tells which lines were kept:
    // 200 of 300, counted from the start.
    for (int i = 1; i <= 300; ++i) many += QByteArray::number(i) + ",x\n";
    write_file("many.csv", many);
    const PreviewLines preview = read_preview("many.csv");
    QCOMPARE(preview.rows.size(), std::size_t{200});
    QCOMPARE(preview.rows.back().front(), QString("200"));
    // Opening a pipe for reading blocks while nobody writes to it, so the preview has to refuse it
    // by its file type or this test would hang.
    QCOMPARE(::mkfifo("pipe", 0600), 0);
    QCOMPARE(read_preview("pipe").problem, QString("pipe: not a regular file; no preview"));
    QCOMPARE(read_preview("missing").problem, QString("missing: No such file or directory"));
  }

  // The preview's columns for a CP932 file with a header line; a key and an
  // item picked from it; the job run on what was picked.
  void columnsArePickedAsKeysAndItems() {
    write_file("sales.csv",
               "\x8c\xda\x8b\x71,\x8c\x8e,\x8b\xe0\x8a\x7a\n"  // 顧客,月,金額
               "b,1,10\na,2,5\nb,1,7\n");
    form().Options->Header()->setChecked(true);
    dialogs().answers = {directory_->filePath("sales.csv").toStdString()};
    form().Button2->click();
    PreviewPane& pane = *form().Preview;
    QCOMPARE(form().Panels->currentWidget(), &pane);
    QCOMPARE(header_texts(*pane.Model()), (QStringList{"1 顧客 [key 1]", "2 月", "3 金額"}));
    QCOMPARE(cells(*pane.Model()),
             (QList<QStringList>{{"b", "1", "10"}, {"a", "2", "5"}, {"b", "1", "7"}}));
    QCOMPARE(pane.Model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toInt(), 2);

    QVERIFY(pick(pane, 1, "Add as key: character, ascending"));  // the starting key, kept
    QVERIFY(pick(pane, 2, "Add as key: numeric, descending"));
    QVERIFY(pick(pane, 3, "Add as item (sum)"));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=2 NUMERIC   DECENDING"));
    QCOMPARE(bytes(form().Edit3->Text()), QByteArray("3"));
    QCOMPARE(header_texts(*pane.Model()),
             (QStringList{"1 顧客 [key 1]", "2 月 [key 2]", "3 金額 [item]"}));
    // An operation goes on as -i writes it; the column is an item either way.
    QVERIFY(pick(pane, 3, "Add as item (max)"));
    QVERIFY(pick(pane, 1, "Add as item (count)"));
    QCOMPARE(bytes(form().Edit3->Text()), QByteArray("3 3:max 1:count"));
    form().Edit3->SetText("3");
    QCOMPARE(pane.Note()->text(), QString());

    // A column that is a key already is refused as ENTER refuses it.
    QVERIFY(pick(pane, 2, "Add as key: character, ascending"));
    QCOMPARE(form().Keys().keycount, 2);
    QCOMPARE(dialogs().boxes.size(), std::size_t{1});

    // Beyond the previewed fields: pointed out, not refused.
    QVERIFY(pick(pane, 3, "Add as item (sum)"));
    form().Edit3->SetText("3 9");
    form().Button6->click();
    form().Edit2->SetText("7");
    form().Button5->click();
    QCOMPARE(pane.Note()->text(),
             QString("Key 3 is column 7; Item 2 is column 9; the first lines have 3 fields"));
    form().Button7->click();  // DEL Key: the marks follow the key table
    form().Edit3->SetText("3");
    QCOMPARE(pane.Note()->text(), QString());
    QCOMPARE(header_texts(*pane.Model()),
             (QStringList{"1 顧客 [key 1]", "2 月 [key 2]", "3 金額 [item]"}));

    dialogs().answers = {directory_->filePath("totals.csv").toStdString()};
    form().Button3->click();
    form().Button4->click();
    form().Job().wait();
    QCOMPARE(read_file("totals.csv"), QByteArray("\x8C\xDA\x8B\x71,\x8C\x8E,\x8B\xE0\x8A\x7A\r\n"
                                                 "a,2,5.000000\r\nb,1,17.000000\r\n"));
    QCOMPARE(form().Panels->currentWidget(), form().Result);
    QCOMPARE(form().Result->Counts()->text(), QString("3 records read, 2 lines written"));
    QCOMPARE(header_texts(*form().Result->Table()->model()), (QStringList{"顧客", "月", "金額"}));
    QCOMPARE(cells(*form().Result->Table()->model()),
             (QList<QStringList>{{"a", "2", "5.000000"}, {"b", "1", "17.000000"}}));
  }

  // The output's table: cut as the job wrote it, numbers to the right, each
  // column wide enough for its widest text.
  void resultShowsTheOutputWhole() {
    write_file("in.csv", "region;amount\nnorth;2780078296\nsouth;-12.5\n");
    form().OpenInput(directory_->filePath("in.csv").toStdString());
    form().Options->Delimiter()->setCurrentIndex(form().Options->Delimiter()->findText(";"));
    form().Options->Header()->setChecked(true);
    form().Edit3->SetText("amount");
    dialogs().answers = {directory_->filePath("out.csv").toStdString()};
    form().Button3->click();
    form().Button4->click();
    form().Job().wait();
    QCOMPARE(read_file("out.csv"),
             QByteArray("region;amount\r\nnorth;2780078296.000000\r\nsouth;-12.500000\r\n"));
    QTableView& table = *form().Result->Table();
    QCOMPARE(header_texts(*table.model()), (QStringList{"region", "amount"}));
    QCOMPARE(cells(*table.model()),
             (QList<QStringList>{{"north", "2780078296.000000"}, {"south", "-12.500000"}}));
    const auto alignment = [&](int row, int column) {
      return table.model()->data(table.model()->index(row, column), Qt::TextAlignmentRole);
    };
    QCOMPARE(alignment(0, 1).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(alignment(1, 1).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    QVERIFY(!alignment(0, 0).isValid());  // text stays to the left
    const QFontMetrics metrics(table.font());
    QVERIFY(table.columnWidth(1) > metrics.horizontalAdvance("2780078296.000000"));
    QVERIFY(table.columnWidth(0) > metrics.horizontalAdvance("region"));
    // Without the header option the columns are numbered and every line is data.
    form().Options->Header()->setChecked(false);
    form().Edit3->SetText("2");
    form().Button4->click();
    form().Job().wait();
    QCOMPARE(header_texts(*table.model()), (QStringList{"1", "2"}));
    QCOMPARE(table.model()->rowCount(), 3);
  }

  // Open folder hands the output's folder to the desktop; where nothing
  // opens it, the pane says so.
  void openFolderSaysWhenNoFileManagerOpensIt() {
    write_file("in.csv", "a,1\n");
    form().OpenInput(directory_->filePath("in.csv").toStdString());
    form().Edit3->SetText("2");
    dialogs().answers = {directory_->filePath("out.csv").toStdString()};
    form().Button3->click();
    form().Button4->click();
    form().Job().wait();
    ResultPane& result = *form().Result;
    auto* open_folder = qobject_cast<QPushButton*>(result.OpenFolderButton());
    QVERIFY(open_folder->isEnabled());
    open_folder->click();  // the offscreen platform opens no URL
    QVERIFY(!result.FolderNote()->isHidden());
    QCOMPARE(result.FolderNote()->text(),
             "No file manager opened the folder " + directory_->path());
    FolderOpener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");
    open_folder->click();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(directory_->path())});
    QVERIFY(result.FolderNote()->isHidden());
  }

  // A column whose first lines are dates offers its year, and its year and
  // month, as a key: a part of the field. Per month of a CP932 export, from
  // the menus alone; the part is remembered with the input.
  void aDateColumnOffersItsYearAndMonthAsKeys() {
    QTemporaryDir settings_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());
    QCoreApplication::setOrganizationName("kelvorin-test");
    window_ = std::make_unique<TestWindow>();
    // 伝票日付,得意先コード,金額,日付
    const QByteArray header =
        "\x93\x60\x95\x5B\x93\xFA\x95\x74,\x93\xBE\x88\xD3\x90\xE6\x83\x52\x81\x5B\x83\x68,"
        "\x8B\xE0\x8A\x7A,\x93\xFA\x95\x74";
    write_file("sales.csv", header +
                                "\n2026/09/26,C2,100,20260926\n2026/08/31,C1,5,20260831\n"
                                "2026/09/01,C1,20,20260901\n2026/08/01,C1,7,20260801\n");
    const std::string sales = directory_->filePath("sales.csv").toStdString();
    form().OpenInput(sales);
    PreviewPane& pane = *form().Preview;
    const QStringList dates{"Add as key: year", "Add as key: year and month"};
    // The header line is passed over whether or not it is read as one.
    for (const bool header_names : {false, true}) {
      form().Options->Header()->setChecked(header_names);
      QCOMPARE(menu_texts(pane, 1).filter("Add as key: year"), dates);
      QCOMPARE(menu_texts(pane, 4).filter("Add as key: year"), dates);
      QCOMPARE(menu_texts(pane, 2).filter("Add as key: year"), QStringList());
      QCOMPARE(menu_texts(pane, 3).filter("Add as key: year"), QStringList());
    }
    form().Options->Header()->setChecked(true);
    // YYYYMMDD: its year and month are 6 characters; the starting key goes.
    QVERIFY(pick(pane, 4, "Add as key: year and month"));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=4.1-6 CHARACTER ASCENDING"));
    QVERIFY(pick(pane, 4, "Remove key"));
    QVERIFY(pick(pane, 1, "Add as key: year"));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1.1-4 CHARACTER ASCENDING"));
    QVERIFY(pick(pane, 1, "Remove key"));
    QVERIFY(pick(pane, 1, "Add as key: year and month"));
    // A key picked after it takes its whole field: the part is not carried on.
    QVERIFY(pick(pane, 2, "Add as key: character, ascending"));
    QVERIFY(pick(pane, 3, "Add as item (sum)"));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1.1-7 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=2 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Edit4->Text()), QByteArray());
    QVERIFY(dialogs().boxes.empty());

    dialogs().answers = {directory_->filePath("totals.csv").toStdString()};
    form().Button3->click();
    form().Button4->click();
    form().Job().wait();
    QCOMPARE(read_file("totals.csv"), header.left(header.indexOf(',', 10)) +
                                          ",\x8B\xE0\x8A\x7A\r\n"
                                          "2026/08,C1,12.000000\r\n2026/09,C1,20.000000\r\n"
                                          "2026/09,C2,100.000000\r\n");
    QVERIFY(form().close());

    window_ = std::make_unique<TestWindow>();
    form().OpenInput(sales);
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1.1-7 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=2 CHARACTER ASCENDING"));
    // The key that moves up when another goes keeps its own part: none.
    QVERIFY(pick(*form().Preview, 1, "Remove key"));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=2 CHARACTER ASCENDING"));
    QCoreApplication::setOrganizationName(QString());
  }

  // The first key picked in the preview takes the place of the starting key
  // (field 1, character, ascending) while no key command has touched it.
  void firstPickedKeyReplacesTheUntouchedStartingKey_data() {
    QTest::addColumn<QStringList>("before");  // key editor commands before the pick
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("untouched") << QStringList{} << QStringList{"Key1=3 NUMERIC   ASCENDING"};
    QTest::newRow("ENTER on it") << QStringList{"enter"}
                                 << QStringList{"Key1=1 CHARACTER ASCENDING",
                                                "Key2=3 NUMERIC   ASCENDING"};
    QTest::newRow("ADD Key, DEL Key")
        << QStringList{"add", "del"}
        << QStringList{"Key1=1 CHARACTER ASCENDING", "Key2=3 NUMERIC   ASCENDING"};
    QTest::newRow("all removed") << QStringList{"del"} << QStringList{"Key1=3 NUMERIC   ASCENDING"};
  }
  void firstPickedKeyReplacesTheUntouchedStartingKey() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, shown);
    write_file("sales.csv", "b,x,1\na,y,2\n");
    form().OpenInput(directory_->filePath("sales.csv").toStdString());
    for (const QString& step : before) {
      if (step == "enter") form().Button5->click();
      if (step == "add") form().Button6->click();
      if (step == "del") form().Button7->click();
    }
    QVERIFY(pick(*form().Preview, 3, "Add as key: numeric, ascending"));
    QCOMPARE(form().Keys().keycount, shown.size());
    QCOMPARE(QString::fromStdString(form().Label10->Caption()), shown[0]);
    QCOMPARE(QString::fromStdString(form().Label11->Caption()),
             shown.size() > 1 ? shown[1] : QString());
    // Only the first pick replaces: the next one adds.
    QVERIFY(pick(*form().Preview, 2, "Add as key: character, descending"));
    QCOMPARE(form().Keys().keycount, shown.size() + 1);
    QVERIFY(dialogs().boxes.empty());
  }

  // A column's menu removes its key or item, by position or by header name.
  void columnMenuRemovesTheColumnsKeyOrItem() {
    write_file("sales.csv",
               "\x8c\xda\x8b\x71,\x8c\x8e,\x8b\xe0\x8a\x7a,n\n"  // 顧客,月,金額,n
               "b,1,10,1\na,2,5,1\n");
    form().Options->Header()->setChecked(true);
    form().OpenInput(directory_->filePath("sales.csv").toStdString());
    PreviewPane& pane = *form().Preview;
    QVERIFY(pick(pane, 2, "Add as key: character, ascending"));
    form().Button6->click();
    form().Edit2->SetText("顧客");  // key 2 by its name
    form().Button5->click();
    QVERIFY(pick(pane, 4, "Add as key: numeric, descending"));
    form().Edit3->SetText("金額 \"2\":max 3:count 4");
    QCOMPARE(menu_texts(pane, 1).filter("Remove"), QStringList{"Remove key"});
    QCOMPARE(menu_texts(pane, 2).filter("Remove"), (QStringList{"Remove key", "Remove item"}));
    QCOMPARE(menu_texts(pane, 3).filter("Remove"), QStringList{"Remove item"});

    QVERIFY(pick(pane, 1, "Remove key"));  // the named key 2: key 3 moves up
    QCOMPARE(form().Keys().keycount, 2);
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=2 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=4 NUMERIC   DECENDING"));
    QCOMPARE(bytes(form().Label12->Caption()), QByteArray());
    QCOMPARE(form().Edit1->Text(), "2");
    QVERIFY(!form().Edit1->ReadOnly());
    QVERIFY(pick(pane, 3, "Remove item"));  // by name and by position
    QCOMPARE(bytes(form().Edit3->Text()), QByteArray("\"2\":max 4"));
    QVERIFY(pick(pane, 2, "Remove item"));
    QCOMPARE(bytes(form().Edit3->Text()), QByteArray("4"));
    QCOMPARE(header_texts(*pane.Model()),
             (QStringList{"1 顧客", "2 月 [key 1]", "3 金額", "4 n [key 2, item]"}));
    QCOMPARE(menu_texts(pane, 3).filter("Remove"), QStringList{});
    QVERIFY(pick(pane, 4, "Remove key"));
    QVERIFY(pick(pane, 2, "Remove key"));
    QCOMPARE(form().Keys().keycount, 0);
    QCOMPARE(form().Edit1->Text(), "1");
    QVERIFY(dialogs().boxes.empty());
  }

  // The options reach the job; a work folder that fails is named.
  void optionsReachTheJob() {
    write_file("in.csv", "b,2\na,1\nb,3\n");
    dialogs().answers = {directory_->filePath("in.csv").toStdString(),
                         directory_->filePath("out.csv").toStdString()};
    form().Button2->click();
    form().Button3->click();
    form().Edit3->SetText("2");
    const std::string missing = directory_->filePath("gone").toStdString();
    dialogs().folder_answers = {missing};
    QTest::mouseClick(form().Options->WorkDirButton(), Qt::LeftButton);
    // The folder dialog starts in the temporary folder, which holds the input and is the current
    // directory.
    QCOMPARE(dialogs().offered_folders, std::vector<std::string>{directory_->path().toStdString()});
    QCOMPARE(form().Options->WorkDir()->text(), QString::fromStdString(missing));
    form().Options->Threads()->setValue(1);
    form().Button4->click();
    form().Job().wait();
    // Compares the whole list, so the unusable folder must produce this one box and no other. It
    // carries the path and the system's reason.
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin",
                                     "work directory cannot be used\ncannot use work directory " +
                                         missing + ": No such file or directory"}}));
  }

  // Scrolling over a setting scrolls the pane; only a focused setting takes
  // the wheel.
  void settingsTakeTheWheelOnlyWhenFocused() {
    form().show();
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    form().Panels->setCurrentIndex(
        form().Panels->indexOf(form().Options->parentWidget()->parentWidget()));
    QWidget* const encoding = form().Options->Encoding();
    QWidget* const threads = form().Options->Threads();
    const auto wheel = [](QWidget* control, int steps) {
      const QPointF at(control->width() / 2.0, control->height() / 2.0);
      QWheelEvent event(at, control->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(control, &event);
      return event.isAccepted();
    };
    form().Button2->setFocus();
    QVERIFY(!wheel(encoding, -1));  // passed on to the pane
    QVERIFY(!wheel(threads, 1));
    QCOMPARE(form().Options->Encoding()->currentIndex(), 0);
    QCOMPARE(form().Options->Threads()->value(), 0);
    QVERIFY(!encoding->hasFocus() && !threads->hasFocus());
    for (QWidget* control : {encoding, threads}) QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
    encoding->setFocus();
    wheel(encoding, -1);
    QCOMPARE(form().Options->Encoding()->currentIndex(), 1);
    threads->setFocus();
    wheel(threads, 1);
    QCOMPARE(form().Options->Threads()->value(), 1);
  }

  // Keys, items and options come back when the file is chosen again, in a
  // window of a later run; the recent list and a dropped file.
  void settingsAreRememberedForEachInput() {
    QTemporaryDir settings_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());
    QCoreApplication::setOrganizationName("kelvorin-test");
    window_ = std::make_unique<TestWindow>();
    write_file("sales.csv", "b,1,10\na,2,5\n");
    write_file("other.csv", "x,1\n");
    const std::string sales = directory_->filePath("sales.csv").toStdString();
    const std::string other = directory_->filePath("other.csv").toStdString();
    form().OpenInput(sales);
    QVERIFY(pick(*form().Preview, 2, "Add as key: numeric, descending"));
    QVERIFY(pick(*form().Preview, 1, "Add as key: character, ascending"));
    QVERIFY(pick(*form().Preview, 3, "Add as item (sum)"));
    form().Options->Header()->setChecked(true);
    dialogs().answers = {directory_->filePath("totals.csv").toStdString()};
    form().Button3->click();
    form().Button4->click();
    form().Job().wait();
    form().Options->Header()->setChecked(false);
    QVERIFY(form().close());

    window_ = std::make_unique<TestWindow>();
    QVERIFY(!form().Options->Header()->isChecked());  // as the window was left
    form().OpenInput(other);
    QCOMPARE(form().Keys().keycount, 1);  // nothing remembered for it
    form().OpenInput(sales);
    QCOMPARE(form().Keys().keycount, 2);
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=2 NUMERIC   DECENDING"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=1 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Label12->Caption()), QByteArray());
    QCOMPARE(bytes(form().Edit3->Text()), QByteArray("3"));
    QVERIFY(form().Options->Header()->isChecked());
    QCOMPARE(form().RecentFiles(), (std::vector<std::string>{sales, other}));
    // The next start opens the newest input again, while it is a file.
    window_ = std::make_unique<TestWindow>();
    QVERIFY(form().ReopenLastInput());
    QCOMPARE(bytes(form().Label1->Caption()), bytes(sales));
    QCOMPARE(form().Keys().keycount, 2);
    QVERIFY(QFile::remove(QString::fromStdString(sales)));
    window_ = std::make_unique<TestWindow>();
    QVERIFY(!form().ReopenLastInput());
    QCOMPARE(bytes(form().Label1->Caption()), QByteArray("input"));

    // A dropped file with a CP932 name keeps its bytes.
    const std::string cp932 = directory_->path().toStdString() + "/\x93\xfa\x96\x7b.csv";
    QMimeData data;
    data.setUrls(
        {QUrl::fromEncoded("file://" + QByteArray::fromStdString(cp932).toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    QApplication::sendEvent(&form(), &drop);
    QCOMPARE(bytes(form().Label1->Caption()), QByteArray::fromStdString(cp932));
    QCoreApplication::setOrganizationName(QString());
  }

  // The options a user stored come back in the rows from their keys and
  // values, and the rows are stored under the same keys.
  void storedOptionsLoadFromTheirKeys() {
    QTemporaryDir settings_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());
    QCoreApplication::setOrganizationName("kelvorin-test");
    const QByteArray work_dir = "/srv/\x93\xfa\x96\x7b";  // a CP932 name keeps its bytes
    {
      QSettings stored;
      stored.beginGroup("options");
      stored.setValue("header", true);
      stored.setValue("exact", true);
      stored.setValue("amounts", false);
      stored.setValue("strict", true);
      stored.setValue("rfc4180", true);
      stored.setValue("delimiter", int{';'});
      stored.setValue("utf8", true);
      stored.setValue("work_dir", work_dir);
      stored.setValue("threads", 4);
      stored.endGroup();
    }
    window_ = std::make_unique<TestWindow>();
    JobOptions expected;
    expected.header = true;
    expected.exact = true;
    expected.strict = true;
    expected.dialect = {';', true, TextEncoding::kUtf8};
    expected.work_dir = work_dir.toStdString();
    expected.threads = 4;
    QVERIFY(form().Options->Options() == expected);
    QCOMPARE(form().Options->Delimiter()->currentText(), QString(";"));
    QCOMPARE(form().Options->Encoding()->currentText(), QString("utf-8"));
    QCOMPARE(form().Options->Threads()->value(), 4);

    form().Options->Threads()->setValue(2);
    form().Options->Encoding()->setCurrentIndex(0);
    QVERIFY(form().close());
    QSettings stored;
    QCOMPARE(stored.value("options/threads").toInt(), 2);
    QCOMPARE(stored.value("options/utf8").toBool(), false);
    QCOMPARE(stored.value("options/delimiter").toInt(), int{';'});
    QCOMPARE(stored.value("options/rfc4180").toBool(), true);
    QCOMPARE(stored.value("options/work_dir").toByteArray(), work_dir);
    QCoreApplication::setOrganizationName(QString());
  }

  // With the header option on, the key editor and COMPACTION KEYS take the
  // header's names, typed as text and sent as the CP932 bytes the file
  // holds; the preview marks them and the settings keep them as typed.
  void columnsAreNamedWithTheHeaderOption() {
    QTemporaryDir settings_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());
    QCoreApplication::setOrganizationName("kelvorin-test");
    window_ = std::make_unique<TestWindow>();
    // 顧客,月,金額,数量
    const QByteArray header = "\x8C\xDA\x8B\x71,\x8C\x8E,\x8B\xE0\x8A\x7A,\x90\x94\x97\xCA";
    write_file("sales.csv", header + "\nb,1,10,2\na,2,5,7\nb,1,7,9\n");
    const std::string sales = directory_->filePath("sales.csv").toStdString();

    // Without the option a name is refused, and told why.
    form().OpenInput(sales);
    form().Edit2->SetText("月");
    form().Button5->click();
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin",
                                                      "ERROR KEY POSITION 月\n'月' is no field "
                                                      "position (1 to 100); a column name needs "
                                                      "--header"}}));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1 CHARACTER ASCENDING"));

    form().Options->Header()->setChecked(true);
    form().Edit2->SetText("顧客");
    form().Button5->click();
    form().Button6->click();
    form().Edit2->SetText("月");
    form().RadioGroup1->SetItemIndex(1);
    form().RadioGroup2->SetItemIndex(1);
    form().Button5->click();
    form().Edit3->SetText("金額 数量:max 地域");
    QCOMPARE(dialogs().boxes.size(), std::size_t{1});
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=顧客 CHARACTER ASCENDING"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=月 NUMERIC   DECENDING"));
    PreviewPane& pane = *form().Preview;
    QCOMPARE(header_texts(*pane.Model()),
             (QStringList{"1 顧客 [key 1]", "2 月 [key 2]", "3 金額 [item]", "4 数量 [item]"}));
    QCOMPARE(pane.Note()->text(),
             QString("Item 3 '地域' is no column of the header; the first lines have 4 fields"));

    // The same name on a second key is refused as a position would be.
    form().Button6->click();
    form().Edit2->SetText("顧客");
    form().Button5->click();
    QCOMPARE(dialogs().boxes.back().text, std::string("Key has already been asigned!"));
    form().Edit1->SetText("3");
    form().Button7->click();

    // The job refuses the name the header lacks, naming the header's names
    // (CP932 bytes, shown decoded as the preview decodes them).
    dialogs().answers = {directory_->filePath("totals.csv").toStdString()};
    form().Button3->click();
    form().Button4->click();
    form().Job().wait();
    QCOMPARE(dialogs().boxes.back().text,
             std::string("unknown column '地域'; the header has: 顧客, 月, 金額, 数量"));
    QVERIFY(!QFile::exists("totals.csv"));

    form().Edit3->SetText("金額 数量:max");
    form().Button4->click();
    form().Job().wait();
    QCOMPARE(read_file("totals.csv"), header.left(header.indexOf(',', 6) + 1) +
                                          "\x8B\xE0\x8A\x7A,max(\x90\x94\x97\xCA)\r\n" +
                                          "a,2,5.000000,7.000000\r\nb,1,17.000000,9.000000\r\n");
    QVERIFY(form().close());

    window_ = std::make_unique<TestWindow>();
    form().OpenInput(sales);
    QCOMPARE(form().KeyNames()[0], std::string("顧客"));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=月 NUMERIC   DECENDING"));
    QCOMPARE(bytes(form().Edit3->Text()), QByteArray("金額 数量:max"));
    QCoreApplication::setOrganizationName(QString());
  }

 private:
  // Looks the form up through window_ on each call, so it follows a replaced window; a reference
  // kept from before the replacement dangles.
  TForm1& form() { return window_->form(); }
  RecordingDialogs& dialogs() { return window_->dialogs(); }

  // Declared before window_ and therefore destroyed after it, should cleanup not have released
  // them.
  std::unique_ptr<QTemporaryDir> directory_;
  QString previous_directory_;
  std::unique_ptr<TestWindow> window_;
};

}  // namespace kelvorin

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(kelvorin::PreviewTest)
#include "Unit1_preview_test.moc"
