// EXECUTE through the real job, in a fresh current directory for each test.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "ui/recording_dialogs.h"

namespace kelvorin {
namespace {

// Turns a std::string into a QByteArray, a type whose contents QCOMPARE prints when a comparison
// fails.
QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

// The file is opened without QIODevice::Text, so "\n" reaches the disk unchanged. A failed check
// marks the test as failed but returns from this helper, not from the test that called it.
void write_file(const QString& name, const QByteArray& content) {
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened reads as "(missing)", so a comparison tells an absent output from
// an empty one.
QByteArray read_file(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll();
}

// Hidden files are listed too, so a leftover with a dot name would also break a comparison. The
// fixed sort by name lets tests compare the whole list.
QStringList files_here() {
  return QDir(".").entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

class ExecuteTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function and again for each data row, so rows share neither
  // files nor window state.
  void init() {
    directory_ = std::make_unique<QTemporaryDir>();
    QVERIFY(directory_->isValid());
    previous_directory_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory_->path()));
    window_ = std::make_unique<TestWindow>();
  }
  // The window goes first, while the directory it worked in still exists. The current directory is
  // then moved back before the temporary one is deleted, since some platforms refuse to remove a
  // directory in use.
  void cleanup() {
    window_.reset();
    QVERIFY(QDir::setCurrent(previous_directory_));
    directory_.reset();
  }

  void sortsAndCompactsTheChosenFiles() {
    // The two b records are not adjacent in the input, so they join into one total (2 + 3 = 5)
    // only if the sort ran before the compaction. The keys are left as the window starts with
    // them, which groups by the first field.
    write_file("in.csv", "b,2\na,1\nb,3\n");
    choose_files(directory_->filePath("in.csv"), directory_->filePath("out.csv"));
    form().Edit3->SetText("2");
    execute();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "inrec=3 outrec=2"}}));
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray("SORT COMPLETED"));
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("COMPACTION COMPLETED"));
    // Totals are written with six decimals and records end in CRLF, although the input used
    // integers and LF.
    QCOMPARE(read_file("out.csv"), QByteArray("a,1.000000\r\nb,5.000000\r\n"));
    QCOMPARE(read_file("in.csv"), QByteArray("b,2\na,1\nb,3\n"));
    QCOMPARE(files_here(), (QStringList{"in.csv", "out.csv"}));  // no work file left
  }

  // The last job's lines go as soon as the next job is being prepared: a
  // changed key, changed items or another input.
  void lastJobsLinesGoWhenTheNextIsPrepared() {
    write_file("in.csv", "b,2\na,1\n");
    choose_files(directory_->filePath("in.csv"), directory_->filePath("out.csv"));
    form().Edit3->SetText("2");
    const std::function<void()> prepare[] = {
        [this] { form().Button6->click(); },  // ADD Key
        [this] { form().Edit3->SetText("2 2:max"); },
        [this] { form().OpenInput(directory_->filePath("in.csv").toStdString()); },
    };
    for (const auto& next_job : prepare) {
      dialogs().replies = {true};  // replace the last job's output, if asked
      execute();
      QCOMPARE(bytes(form().Label4->Caption()), QByteArray("SORT COMPLETED"));
      next_job();
      QCOMPARE(bytes(form().Label4->Caption() + form().Label3->Caption()), QByteArray());
    }
  }

  void untouchedCaptionsNameInputAndOutputHere() {
    // No file is chosen here: EXECUTE takes its paths from the label captions, whose initial texts
    // serve as file names. Field 3 gives 5 + 6 = 11 and field 2 gives 1 + 2 = 3.
    write_file("input", "x,1,5\nx,2,6\n");
    form().Edit3->SetText("3 2");  // totals in the order of the item columns
    execute();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "inrec=2 outrec=1"}}));
    QCOMPARE(read_file("output"), QByteArray("x,11.000000,3.000000\r\n"));
  }

  void sortsAndGroupsByTheKeysOfTheEditor() {
    // Tells numeric from text order: descending as numbers puts 10 before 9, while as text "9"
    // would come first. Records a and c share key 10 and total 1 + 4 = 5; the first field is
    // neither key nor item and is not written.
    write_file("input", "a,10,1\nb,9,2\nc,10,4\n");
    form().Edit2->SetText("2");
    click_item(form().RadioGroup1, 1);  // NUMERIC
    click_item(form().RadioGroup2, 1);  // DECENDING
    // The column and radio choices count only once ENTER has stored them in the key table, which
    // is what EXECUTE hands to the job.
    QTest::mouseClick(form().Button5, Qt::LeftButton);
    form().Edit3->SetText("3");
    execute();
    QCOMPARE(read_file("output"), QByteArray("10,5.000000\r\n9,2.000000\r\n"));
  }

  // EXECUTE asks before it replaces a file, unless the user confirmed that
  // file in the save dialog for this input; a new input's output follows it.
  void executeAsksBeforeReplacingAFileNotConfirmedForTheInput() {
    write_file("sales.csv", "b,2\n");
    write_file("other.csv", "c,3\n");
    write_file("sales-totals.csv", "old\n");
    write_file("mine.csv", "mine\n");
    form().Edit3->SetText("2");
    const std::string sales = directory_->filePath("sales.csv").toStdString();
    const std::string proposed = directory_->filePath("sales-totals.csv").toStdString();
    const ShownBox question{ShownBox::kQuestion, "Kelvorin",
                            proposed + " already exists.\nDo you want to replace it?"};
    const ShownBox done{ShownBox::kMessage, "Kelvorin", "inrec=1 outrec=1"};
    form().OpenInput(sales);
    QCOMPARE(form().Label2->Caption(), proposed);
    execute();  // No: nothing runs
    QCOMPARE(dialogs().boxes, std::vector<ShownBox>{question});
    QCOMPARE(read_file("sales-totals.csv"), QByteArray("old\n"));
    dialogs().replies = {true};
    execute();  // Yes, and asked again the next time
    execute();
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{question, question, done, question}));
    QCOMPARE(read_file("sales-totals.csv"), QByteArray("b,2.000000\r\n"));

    // Confirmed in the save dialog (its own question): replaced without asking.
    dialogs().boxes.clear();
    dialogs().answers = {directory_->filePath("mine.csv").toStdString()};
    dialogs().replies = {true};
    form().Button3->click();
    execute();
    execute();
    QCOMPARE(dialogs().boxes.size(), std::size_t{3});
    QCOMPARE(dialogs().boxes[1], done);
    QCOMPARE(dialogs().boxes[2], done);
    QCOMPARE(read_file("mine.csv"), QByteArray("b,2.000000\r\n"));

    // Another input does not write over it; back to the first, it is its output again.
    form().OpenInput(directory_->filePath("other.csv").toStdString());
    QCOMPARE(form().Label2->Caption(), directory_->filePath("other-totals.csv").toStdString());
    execute();
    QCOMPARE(read_file("other-totals.csv"), QByteArray("c,3.000000\r\n"));
    QCOMPARE(read_file("mine.csv"), QByteArray("b,2.000000\r\n"));
    form().OpenInput(sales);
    QCOMPARE(form().Label2->Caption(), directory_->filePath("mine.csv").toStdString());
    dialogs().boxes.clear();
    execute();
    QCOMPARE(dialogs().boxes, std::vector<ShownBox>{done});
  }

  // Return pressed EXECUTE; after the job's last box the focus is where a
  // further Return neither runs the job again nor closes the window.
  void returnAfterTheLastBoxNeitherRunsAJobNorQuits_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("box");
    QTest::newRow("done") << QByteArray("x,1\n") << "2"
                          << "inrec=1 outrec=1";
    QTest::newRow("refused") << QByteArray("x,1\n") << ""
                             << "ERROR 0 ITEMS\nType the item columns under COMPACTION KEYS, or "
                                "pick them in the preview";
    QTest::newRow("failed") << QByteArray("x\n") << "2"
                            << "Error occured in COMPACTION process\n"
                               "record too short at input line 1: 1 fields, 2 needed";
  }
  void returnAfterTheLastBoxNeitherRunsAJobNorQuits() {
    QFETCH(QByteArray, input);
    QFETCH(QString, items);
    QFETCH(QString, box);
    write_file("input", input);
    form().Edit3->SetText(items.toStdString());
    form().show();
    form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form()));
    form().Button4->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form().Button4, Qt::Key_Return);
    form().Job().wait();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", box.toStdString()}}));
    QCOMPARE(QApplication::focusWidget(), form().Edit3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!form().Job().running());
    QCOMPARE(dialogs().boxes.size(), std::size_t{1});
    QVERIFY(form().isVisible());
  }

  // The data a box quotes reads as the preview reads the input (CP932 here),
  // beside a folder name in UTF-8.
  void boxesShowTheDataAsThePreviewDecodesIt_data() {
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("shown");  // %1: the input
    QTest::newRow("warning") << false
                             << "inrec=2 outrec=1\n1 item field was not wholly a number and "
                                "counted as its leading number or 0 (first: %1 line 1 field 2 "
                                "'数量')";
    QTest::newRow("strict") << true
                            << "Error occured in COMPACTION process\n"
                               "not wholly a number at %1 line 1 field 2 '数量'";
  }
  void boxesShowTheDataAsThePreviewDecodesIt() {
    QFETCH(bool, strict);
    QFETCH(QString, shown);
    QVERIFY(QDir().mkdir("売上"));
    const QString input = directory_->filePath("売上/sales.csv");
    write_file(input, "a,\x90\x94\x97\xCA\na,2\n");  // a,数量 in CP932
    form().OpenInput(input.toStdString());
    QCOMPARE(form().Preview->Model()->data(form().Preview->Model()->index(0, 1), Qt::DisplayRole),
             QVariant("数量"));
    form().Options->Strict()->setChecked(strict);
    form().Edit3->SetText("2");
    execute();
    QCOMPARE(dialogs().boxes.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(dialogs().boxes[0].text), shown.arg(input));
  }

  // Label3 is cleared when a job starts: no earlier result beside a new job.
  void resultLineShowsOnlyTheCurrentJob() {
    write_file("input", "x,1\n");
    form().Edit3->SetText("2");
    execute();
    QVERIFY(QFile::remove("input"));
    dialogs().replies = {true};  // replace the output of the first
    execute();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "inrec=1 outrec=1"},
                                    {ShownBox::kQuestion, "Kelvorin",
                                     "output already exists.\nDo you want to replace it?"},
                                    {ShownBox::kMessage, "Kelvorin",
                                     "input file open error\n"
                                     "cannot open input: No such file or directory"}}));
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray("SORTING STARTED!"));
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray());
  }

  void refusalsChangeNothing_data() {
    QTest::addColumn<QString>("items");
    QTest::addColumn<bool>("same_paths");
    QTest::addColumn<bool>("without_keys");
    QTest::addColumn<QString>("message");
    QTest::newRow("same paths") << "2" << true << false << "入力ﾌｧｲﾙと出力ﾌｧｲﾙが同じです";
    const QString no_items =
        "ERROR 0 ITEMS\nType the item columns under COMPACTION KEYS, or pick them in the preview";
    QTest::newRow("no items") << "" << false << false << no_items;
    QTest::newRow("blanks only") << "   " << false << false << no_items;
    QTest::newRow("no items, no keys") << "" << false << true << no_items;
    QTest::newRow("no keys") << "2" << false << true << "ERROR 0 KEYS";
  }
  void refusalsChangeNothing() {
    QFETCH(QString, items);
    QFETCH(bool, same_paths);
    QFETCH(bool, without_keys);
    QFETCH(QString, message);
    write_file("input", "x,1\n");
    // An earlier job's lines go; no band shows behind the box.
    form().Label3->SetCaption("COMPACTION COMPLETED");
    form().Label4->SetCaption("SORT COMPLETED");
    bool band_shown = false;
    QByteArray lines_behind_box;
    dialogs().on_box = [&] {
      band_shown = form().ProgressBar1->isVisible() || form().Button8->isVisible();
      lines_behind_box = bytes(form().Label3->Caption() + form().Label4->Caption());
    };
    if (same_paths) choose_files("input", "input");
    if (without_keys) QTest::mouseClick(form().Button7, Qt::LeftButton);
    form().Edit3->SetText(items.toStdString());
    execute();
    dialogs().boxes.erase(
        std::remove_if(dialogs().boxes.begin(), dialogs().boxes.end(),
                       [](const ShownBox& box) { return box.kind == ShownBox::kQuestion; }),
        dialogs().boxes.end());
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", message.toStdString()}}));
    QVERIFY(!band_shown);
    QCOMPARE(lines_behind_box, QByteArray());
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray());
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray());
    QCOMPARE(files_here(), QStringList{"input"});
    QCOMPARE(read_file("input"), QByteArray("x,1\n"));
  }

  // The sorted records stream into the compaction: no intermediate file
  // is left behind, whatever failed.
  void failedCompactionLeavesNoWorkFile() {
    write_file("input", "a\nb\n");  // one field: no room for a key and an item
    form().Edit3->SetText("2");
    execute();
    // Label3 as ever, and a box with the reason the command line prints.
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin",
                                     "Error occured in COMPACTION process\n"
                                     "record too short at input line 1: 1 fields, 2 needed"}}));
    // The sort accepts the one-field records; the missing field 2 is noticed only when the
    // compaction needs it.
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray("SORT COMPLETED"));
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("Error occured in COMPACTION process"));
    QVERIFY(!QFile::exists("KELVORIN.WK"));
  }

  // The output is checked before the sort: a folder that is not there is
  // told at once, with the reason the command line prints.
  void outputThatCannotBeCreatedIsToldBeforeTheSort() {
    write_file("input", "x,1\n");
    choose_files("input", directory_->filePath("missing/out.csv"));
    form().Edit3->SetText("2");
    execute();
    const std::string reason =
        "cannot create " + directory_->filePath("missing/out.csv").toStdString();
    // Checked before boxes[0] is read: a mismatch ends the test here instead of indexing an empty
    // list.
    QCOMPARE(dialogs().boxes.size(), std::size_t{1});
    QCOMPARE(dialogs().boxes[0].kind, ShownBox::kMessage);
    const QString shown = QString::fromStdString(dialogs().boxes[0].text);
    // Only the beginning is compared, so whatever follows the path in the message is left open.
    QVERIFY2(
        shown.startsWith("Error occured in COMPACTION process\n" + QString::fromStdString(reason)),
        qPrintable(shown));
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray());  // no sort started
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("Error occured in COMPACTION process"));
    QCOMPARE(files_here(), QStringList{"input"});
  }

  // Names that are not UTF-8 on disk (CP932) are used with their bytes.
  void filesWithCp932NamesAreReadAndWritten() {
    const QByteArray input = "\x93\xFC\x97\xCD.csv";   // 入力.csv
    const QByteArray output = "\x8F\x6F\x97\xCD.csv";  // 出力.csv
    const std::string dir = QFile::encodeName(directory_->path()).toStdString();
    // Standard C file calls take the name as raw bytes; going through a QString could re-encode it
    // and create a differently named file.
    FILE* in = std::fopen((dir + "/" + input.toStdString()).c_str(), "wb");
    QVERIFY(in != nullptr);
    std::fputs("b,1\na,2\n", in);
    std::fclose(in);
    dialogs().answers = {dir + "/" + input.toStdString(), dir + "/" + output.toStdString()};
    form().Button2->click();
    form().Button3->click();
    // The label displays the name decoded to readable text, while the job must still open the file
    // by its original bytes.
    QCOMPARE(form().Label1->text(), directory_->path() + QString::fromUtf8("/入力.csv"));
    form().Edit3->SetText("2");
    execute();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "inrec=2 outrec=2"}}));
    FILE* out = std::fopen((dir + "/" + output.toStdString()).c_str(), "rb");
    QVERIFY(out != nullptr);
    char text[64] = {};
    // The expected output is 24 bytes, so the 64-byte buffer leaves room for surplus output to
    // show up as a mismatch.
    const std::size_t n = std::fread(text, 1, sizeof text, out);
    std::fclose(out);
    QCOMPARE(QByteArray(text, static_cast<qsizetype>(n)),
             QByteArray("a,2.000000\r\nb,1.000000\r\n"));
  }

  void overflowingTotalReachesTheExceptionDisplay() {
    // Each value fits a double, but their sum of 2e308 exceeds the maximum of about 1.8e308. An
    // overflow goes to the exception display, hence kError below instead of kMessage.
    write_file("input", "a,1e308\na,1e308\n");
    form().Edit3->SetText("2");
    execute();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kError, "Kelvorin",
                                     "Floating point overflow.\n"
                                     "total of field 2 overflows at input line 1"}}));
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray("SORT COMPLETED"));
    QVERIFY(!QFile::exists("KELVORIN.WK"));
  }

 private:
  TForm1& form() { return window_->form(); }
  RecordingDialogs& dialogs() { return window_->dialogs(); }
  // The answers are queued in the order of the clicks: the input dialog takes the first and the
  // output dialog the second.
  void choose_files(const QString& input, const QString& output) {
    dialogs().answers = {input.toStdString(), output.toStdString()};
    dialogs().replies = {true};  // replace the output, should it exist
    form().Button2->click();
    form().Button3->click();
  }
  // Runs the job and waits until it has ended and shown all it reports.
  void execute() {
    form().Button4->click();
    form().Job().wait();
  }
  // Clicks near the left edge, where the radio indicator sits; the centre of a wide item can lie
  // outside the area that reacts.
  static void click_item(TRadioGroup* group, int index) {
    QAbstractButton* item = group->Item(index);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
  }

  std::unique_ptr<QTemporaryDir> directory_;
  QString previous_directory_;
  std::unique_ptr<TestWindow> window_;
};

}  // namespace kelvorin

QTEST_MAIN(kelvorin::ExecuteTest)
#include "Unit1_execute_test.moc"
