// The window in Japanese: every text of the translation file translated, the
// code's texts all in the file, and the panes' and Qt's own texts shown in
// Japanese while the designed texts stay as designed.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

#include "ui/languages.h"
#include "ui/recording_dialogs.h"

namespace kelvorin {
namespace {

// The messages of a .ts file that have no finished translation, as
// "context: source (why)".
QStringList untranslated(const QString& ts_file) {
  QFile file(ts_file);
  if (!file.open(QIODevice::ReadOnly)) return {ts_file + ": cannot be read"};
  QXmlStreamReader xml(&file);
  QStringList missing;
  QString context;
  QString source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"name") {
      context = xml.readElementText();
    } else if (xml.name() == u"source") {
      source = xml.readElementText();
    } else if (xml.name() == u"translation") {
      const QString type = xml.attributes().value("type").toString();
      const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      if (!type.isEmpty() || text.trimmed().isEmpty()) {
        missing << context + ": " + source + " (" + (type.isEmpty() ? "empty" : type) + ")";
      }
    }
  }
  if (xml.hasError()) missing << ts_file + ": " + xml.errorString();
  return missing;
}

// Whether a text has Japanese in it: kana or kanji.
bool japanese(const QString& text) {
  static const QRegularExpression kana_or_kanji(
      QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
  return kana_or_kanji.match(text).hasMatch();
}

// The texts a widget shows or tells, but no data.
QStringList texts_of(QWidget& widget) {
  QStringList texts{widget.toolTip()};
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) texts << button->text();
  if (auto* label = qobject_cast<QLabel*>(&widget)) texts << label->text();
  if (auto* group = qobject_cast<QGroupBox*>(&widget)) texts << group->title();
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) texts << edit->placeholderText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(&widget)) texts << spin->specialValueText();
  if (auto* tabs = qobject_cast<QTabWidget*>(&widget)) {
    for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  }
  texts.removeAll(QString());
  return texts;
}

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    loaded_ = install_translations();
  }

  // The file as checked in, and the same file brought up to date with the
  // code's texts by lupdate: a text added to the code without its
  // translation is unfinished there.
  void everyTextHasAFinishedTranslation_data() {
    QTest::addColumn<bool>("scan_sources");
    QTest::newRow("the translation file") << false;
    QTest::newRow("the code's texts") << true;
  }
  void everyTextHasAFinishedTranslation() {
    QFETCH(bool, scan_sources);
    QString ts_file = QStringLiteral(KELVORIN_TS_FILE);
    QTemporaryDir scratch;
    if (scan_sources) {
      ts_file = scratch.filePath("kelvorin_ja.ts");
      QVERIFY(QFile::copy(QStringLiteral(KELVORIN_TS_FILE), ts_file));
      QProcess lupdate;
      lupdate.setProcessChannelMode(QProcess::MergedChannels);
      // The window's sources, not its tests.
      QStringList arguments{"-silent", "-locations", "none", "-I", KELVORIN_SOURCE_ROOT};
      const QDir ui(KELVORIN_SOURCE_ROOT "/ui");
      for (const QString& name : ui.entryList({"*.cpp", "*.h"}, QDir::Files, QDir::Name)) {
        if (!name.endsWith("_test.cpp")) arguments << ui.filePath(name);
      }
      lupdate.start(KELVORIN_LUPDATE, arguments << "-ts" << ts_file);
      QVERIFY(lupdate.waitForFinished(60000));
      QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());
    }
    const QStringList missing = untranslated(ts_file);
    QVERIFY2(missing.isEmpty(), qPrintable("\n" + missing.join("\n")));
  }

  // Every text of the panes, the job's band and the column menu is shown in
  // Japanese; Qt's own buttons too; the designed controls keep their texts.
  void theWindowShowsJapanese() {
    QCOMPARE(loaded_.size(), 2);
    QVERIFY2(loaded_.front().endsWith("qtbase_ja.qm"), qPrintable(loaded_.join(", ")));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("キャンセル"));
    QTemporaryDir directory;
    QFile input(directory.filePath("sales.csv"));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.write("2026/09/26,1\n2026/09/27,2\n");
    input.close();
    TestWindow window;
    TForm1& f = window.form();
    f.OpenInput(input.fileName().toStdString());
    QList<QWidget*> shown{f.Panels, f.Button8};
    shown << f.Panels->findChildren<QWidget*>();
    QStringList english;
    for (QWidget* widget : shown) {
      for (const QString& text : texts_of(*widget)) {
        if (!japanese(text)) english << text;
      }
    }
    // The encodings' and delimiters' own names; the file's data.
    for (const char* name :
         {"cp932", "utf-8", ",", ";", "|", ":", "2026/09/26", "2026/09/27", "1", "2"}) {
      english.removeAll(name);
    }
    for (int i = 0; i < f.Options->Delimiter()->count(); ++i) {
      const QString item = f.Options->Delimiter()->itemText(i);
      if (item.size() > 1 && !japanese(item)) english << item;
    }
    const std::unique_ptr<QMenu> menu(f.Preview->ColumnMenu(1));
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator() && !japanese(action->text())) english << action->text();
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
    QCOMPARE(f.Button1->text(), QString("EXIT"));
    QCOMPARE(f.Button4->text(), QString("EXECUTE"));
    QCOMPARE(f.RadioGroup2->Item(1)->text(), QString("DECENDING"));
    QCOMPARE(f.Label8->text(), QString("COMPACTION KEYS"));
    QVERIFY(f.Button8->sizeHint().width() <= f.Button8->width() || !f.Button8->isVisible());
  }

 private:
  QStringList loaded_;
};

}  // namespace kelvorin

QTEST_MAIN(kelvorin::TranslationTest)
#include "translation_test.moc"
