// The window on the screens users have: its frame inside the available area,
// at least ten rows of preview, and the job's band in view.
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/recording_dialogs.h"

namespace kelvorin {

class WindowFitTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(input_dir_.isValid());
    QFile input(input_dir_.filePath("sales.csv"));
    QVERIFY(input.open(QIODevice::WriteOnly));
    for (int line = 1; line <= 30; ++line) input.write(QByteArray::number(line) + ",a,1\n");
  }

  // The screens are the test's platform configuration (testdata/screens.json).
  void frameFitsAndThePreviewShowsTenRows_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<bool>("designed_whole");
    QTest::newRow("1366x768") << "1366x768" << QSize(1366, 768) << false;
    QTest::newRow("2560x1440 at scale 2") << "2560x1440 at scale 2" << QSize(1280, 720) << false;
    QTest::newRow("1920x1080") << "1920x1080" << QSize(1920, 1080) << true;
  }

  void frameFitsAndThePreviewShowsTenRows() {
    QFETCH(QString, screen);
    QFETCH(QSize, available);
    QFETCH(bool, designed_whole);
    QScreen* target = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
      if (s->name() == screen) target = s;
    }
    QVERIFY(target != nullptr);
    QCOMPARE(target->availableGeometry().size(), available);
    TestWindow window;
    TForm1& f = window.form();
    f.OpenInput(input_dir_.filePath("sales.csv").toStdString());
    f.move(target->geometry().topLeft() + f.pos());  // where designed, on that screen
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.screen(), target);
    QVERIFY(f.frameGeometry() != f.geometry());  // the frame is there
    QVERIFY2(target->availableGeometry().contains(f.frameGeometry()),
             qPrintable(QDebug::toString(f.frameGeometry())));
    QTableView* table = f.Preview->Table();
    const int rows_shown =
        table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
    QVERIFY2(rows_shown >= 10, qPrintable(QString::number(rows_shown)));
    QCOMPARE(f.Canvas()->height() >= 640, designed_whole);
    // While a job runs its band stands in view, the preview keeps its rows.
    f.ProgressBar1->parentWidget()->show();
    QApplication::processEvents();
    for (QWidget* band :
         {static_cast<QWidget*>(f.ProgressBar1), static_cast<QWidget*>(f.Button8)}) {
      QVERIFY(QRect(QPoint(0, 0), f.size())
                  .contains(QRect(band->mapTo(&f, QPoint(0, 0)), band->size())));
    }
    QVERIFY(table->viewport()->height() / table->verticalHeader()->defaultSectionSize() >= 10);
  }

 private:
  QTemporaryDir input_dir_;
};

}  // namespace kelvorin

QTEST_MAIN(kelvorin::WindowFitTest)
#include "window_fit_test.moc"
