// The main window: layout, fonts, file choice, EXIT and the exception display.
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <limits>
#include <memory>
#include <stdexcept>

#include "ui/exceptions.h"
#include "ui/recording_dialogs.h"

namespace kelvorin {

// Drives a real main window through Qt Test and checks its layout, fonts, keyboard handling, file
// choice, closing and exception display. Each test gets a fresh TestWindow from init(), which
// cleanup() destroys again, so captions, chosen paths and recorded dialogs don't carry over
// between tests. The dialogs are a RecordingDialogs: a test queues answers (and yes/no replies)
// before it clicks, the handlers take them in order, and the test then compares what was offered
// and which boxes were shown. Tests that depend on focus or final geometry first show the window
// and wait until it is active or exposed.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init() before each test slot and cleanup() after it, even when a check in the
  // slot has failed.
  void init() { window_ = std::make_unique<TestWindow>(); }
  void cleanup() { window_.reset(); }

  void windowFrame() {
    // These values are read before the window is shown, because showing it on the small test
    // screen moves and shrinks it.
    QCOMPARE(form().windowTitle(), QString("Form1"));
    QCOMPARE(form().pos(), QPoint(345, 205));
    QCOMPARE(form().width(), 870);  // the designed 640 high and the panes below: window_fit_test
    QVERIFY(!form().isVisible());   // shown by Run
    // The first form an application creates becomes its main form, so the pointers must be the
    // same object and not merely equal forms.
    QCOMPARE(window_->application().MainForm(), &form());
  }

  // The offscreen screen is 800x800: the window is placed inside it.
  void windowIsPlacedInsideASmallScreen() {
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    // The expected placement depends on this screen size, so it is checked first; on another
    // platform plugin the test fails here with a clear cause. At its designed place the window
    // would reach x = 345 + 870 = 1215, far past 800, so it has to be both moved to the origin and
    // narrowed.
    const QRect available = form().screen()->availableGeometry();
    QCOMPARE(available, QRect(0, 0, 800, 800));
    QCOMPARE(form().frameGeometry(), QRect(0, 0, 800, 800));
  }

  // A window smaller than designed scrolls its designed controls into view;
  // the job's band stays in view below them.
  void everyControlIsReachableInASmallWindow() {
    TForm1& f = form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.resize(640, 480);
    // Other scroll areas may sit in the same window, so the right one is recognised by the widget
    // it scrolls. The check after the loop ends the test before a null pointer could be used.
    QScrollArea* scroll = nullptr;
    for (auto* area : f.findChildren<QScrollArea*>()) {
      if (area->widget() == f.Canvas()) scroll = area;
    }
    QVERIFY(scroll != nullptr);
    // The band is shown explicitly, since a hidden widget takes no room in a layout and its
    // geometry would mean nothing. processEvents() lets the new layout settle before anything is
    // measured.
    f.ProgressBar1->parentWidget()->show();
    QApplication::processEvents();
    for (QWidget* control : f.Canvas()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (control == f.Label5) continue;  // wider than the window at this size
      const QRect bounds = control->geometry();
      // Scrolls to the control's centre with half its size plus one pixel as margin, which brings
      // the whole control into view and not just its middle. A 97x33 button gets margins of 49 and
      // 17.
      scroll->ensureVisible(bounds.center().x(), bounds.center().y(), bounds.width() / 2 + 1,
                            bounds.height() / 2 + 1);
      QApplication::processEvents();
      // The control moves with the canvas while the scroll area does not, so both are compared in
      // the form's coordinates. mapTo() includes the current scroll offset.
      const QRect shown(control->mapTo(&f, QPoint(0, 0)), control->size());
      QVERIFY2(scroll->geometry().contains(shown), qPrintable(control->metaObject()->className()));
    }
    // The band must lie inside the form yet outside the scrolling viewport, and must not be a
    // descendant of the canvas; otherwise scrolling could carry it out of view.
    const QRect viewport(scroll->viewport()->mapTo(&f, QPoint(0, 0)), scroll->viewport()->size());
    for (QWidget* band : {static_cast<QWidget*>(f.ProgressBar1), static_cast<QWidget*>(f.Label20),
                          static_cast<QWidget*>(f.Button8)}) {
      const QRect shown(band->mapTo(&f, QPoint(0, 0)), band->size());
      QVERIFY(f.rect().contains(shown));
      QVERIFY(!viewport.intersects(shown));
      QVERIFY(!f.Canvas()->isAncestorOf(band));
    }
  }

  void controlsStandWhereDesigned() {
    TForm1& f = form();
    // Each row gives the bounds as x, y, width and height, and the text expected at start-up. The
    // name column exists for failure messages: the checks run in a loop, so a line number alone
    // would not tell which control is wrong.
    const struct {
      const char* name;
      QWidget* control;
      QRect bounds;
      QString text;
    } controls[] = {
        {"Button1", f.Button1, {64, 88, 97, 33}, "EXIT"},
        {"Button2", f.Button2, {168, 88, 137, 33}, "INPUT-FILE"},
        {"Button3", f.Button3, {168, 128, 137, 33}, "OUTPUT-FILE"},
        {"Button4", f.Button4, {64, 128, 97, 33}, "EXECUTE"},
        {"Edit1", f.Edit1, {32, 208, 65, 28}, "1"},
        {"RadioGroup1", f.RadioGroup1, {232, 192, 161, 97}, "Attribute"},
        {"RadioGroup2", f.RadioGroup2, {408, 192, 153, 97}, "Order"},  // 145 cuts DECENDING
        {"Button5", f.Button5, {640, 168, 97, 33}, "ENTER"},
        {"Button6", f.Button6, {640, 216, 97, 33}, "ADD Key"},
        {"Edit3", f.Edit3, {24, 304, 593, 28}, ""},
        {"Edit2", f.Edit2, {104, 208, 121, 28}, "1"},  // 49 wide at 144: no room for a name
        {"Button7", f.Button7, {640, 264, 97, 33}, "DEL Key"},
    };
    for (const auto& c : controls) {
      QVERIFY2(c.control->geometry() == c.bounds, c.name);
      // At most one of the three casts succeeds for a control, so text holds a button's caption,
      // an edit's content or a group's title. For another kind of widget it would stay empty.
      QString text;
      if (auto* button = qobject_cast<QPushButton*>(c.control)) text = button->text();
      if (auto* edit = qobject_cast<QLineEdit*>(c.control)) text = edit->text();
      if (auto* group = qobject_cast<QGroupBox*>(c.control)) text = group->title();
      QVERIFY2(text == c.text, c.name);
    }
    for (QPushButton* button :
         {f.Button1, f.Button2, f.Button3, f.Button4, f.Button5, f.Button6, f.Button7}) {
      // In a Qt dialog, a default or auto-default button can take a Return typed in another field.
      // With both flags off, Return in an edit can't set off a button such as EXIT by that route.
      QVERIFY(!button->isDefault() && !button->autoDefault());
    }
    for (TEdit* edit : {f.Edit1, f.Edit2, f.Edit3}) {
      // QLineEdit limits its text to 32767 characters unless told otherwise, so this checks that
      // the limit has been lifted.
      QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
      QVERIFY(!edit->ReadOnly());
    }
  }

  void labelsStandWhereDesignedAndFitTheirCaption() {
    TForm1& f = form();
    const struct {
      TLabel* label;
      QPoint position;
      const char* caption;
    } labels[] = {
        {f.Label1, {312, 96}, "input"},    {f.Label2, {312, 128}, "output"},
        {f.Label5, {152, 48}, "KELVORIN"}, {f.Label7, {104, 176}, "Key Position"},
        {f.Label6, {40, 176}, "Key#"},     {f.Label10, {24, 352}, "Key1=1 CHARACTER ASCENDING"},
        {f.Label11, {24, 384}, ""},        {f.Label12, {24, 416}, ""},
        {f.Label13, {24, 448}, ""},        {f.Label14, {24, 480}, ""},
        {f.Label15, {386, 352}, ""},       {f.Label16, {384, 384}, ""},
        {f.Label17, {384, 416}, ""},       {f.Label18, {384, 448}, ""},
        {f.Label19, {384, 480}, ""},       {f.Label3, {56, 552}, ""},
        {f.Label4, {54, 528}, ""},         {f.Label8, {24, 280}, "COMPACTION KEYS"},
    };
    for (const auto& l : labels) {
      // Caption() returns bytes and text() the displayed string, so both are checked. The label's
      // size must follow its own font: an empty caption such as Label11's gives width 0 but still
      // one line of height.
      QCOMPARE(l.label->pos(), l.position);
      QCOMPARE(QByteArray::fromStdString(l.label->Caption()), QByteArray(l.caption));
      QCOMPARE(l.label->text(), QString::fromUtf8(l.caption));
      const QFontMetrics metrics(l.label->font());
      QCOMPARE(l.label->size(),
               QSize(metrics.horizontalAdvance(l.label->text()), metrics.height()));
    }
    // Label3 starts empty and therefore has no width. Setting a caption must fit the label again,
    // or the message would be there but invisible; the height stays at one line.
    f.Label3->SetCaption("COMPACTION COMPLETED");
    QVERIFY(f.Label3->width() > 100);
    QCOMPARE(f.Label3->height(), QFontMetrics(f.Label3->font()).height());
  }

  void fontsAreTheDesignedOnesOrTheirSubstitutes() {
    // QFontInfo reports the font that was actually matched, while QFont::family() returns the name
    // that was asked for. The test needs both: the requested name is kept on Label1, and the text
    // is drawn with the substitute. It passes only where the fonts named here are installed.
    const QFontInfo window_font(form().Edit3->font());
    QCOMPARE(window_font.family(), QString("IPAexGothic"));
    QCOMPARE(window_font.pixelSize(), 20);
    QCOMPARE(form().Label1->font().family(), QString("ＭＳ Ｐゴシック"));
    const QFontInfo title_font(form().Label5->font());
    QCOMPARE(title_font.family(), QString("DejaVu Sans"));
    QCOMPARE(title_font.pixelSize(), 27);
    QVERIFY(title_font.bold());
  }

  void radioGroupsHoldTheirItemsInOneColumn() {
    form().show();  // lays the items out
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    const struct {
      TRadioGroup* group;
      QString first, second;
    } groups[] = {{form().RadioGroup1, "CHARACTER", "NUMERIC"},
                  {form().RadioGroup2, "ASCENDING", "DECENDING"}};
    for (const auto& g : groups) {
      // Item(2) must be null, which shows that the group has exactly these two items and that an
      // index past the end is tolerated. Equal x with increasing y is what makes them one column.
      QCOMPARE(g.group->Item(0)->text(), g.first);
      QCOMPARE(g.group->Item(1)->text(), g.second);
      QCOMPARE(g.group->Item(2), nullptr);
      QCOMPARE(g.group->Item(0)->x(), g.group->Item(1)->x());
      QVERIFY(g.group->Item(0)->y() < g.group->Item(1)->y());
      QCOMPARE(g.group->ItemIndex(), 0);
      for (QAbstractButton* item : {g.group->Item(0), g.group->Item(1)}) {
        // A button narrower than its size hint would cut its text, and one outside the contents
        // rectangle would overlap the group's frame.
        QVERIFY2(item->width() >= item->sizeHint().width(), qPrintable(item->text()));
        QVERIFY(g.group->contentsRect().contains(item->geometry()));
      }
    }
    // Key Position shows a column's name whole.
    TEdit& position = *form().Edit2;
    // The usable text area is worked out through the style, as the widget is wider than the space
    // left for text. The frame width has to be set by hand, because initFrom() fills in just the
    // general widget state; without it the style would not subtract the frame.
    QStyleOptionFrame frame;
    frame.initFrom(&position);
    frame.lineWidth =
        position.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, &position);
    const QRect text_area =
        position.style()->subElementRect(QStyle::SE_LineEditContents, &frame, &position);
    // The sample column name must fit with 4 pixels to spare.
    QVERIFY(QFontMetrics(position.font()).horizontalAdvance("売上年月") + 4 <= text_area.width());
  }

  // Creation order is stacking order: later controls lie on top.
  void controlsAreStackedInCreationOrder() {
    TForm1& f = form();
    // Qt keeps a widget's children in stacking order, bottom first, and raise() or lower() moves
    // them within that list. Comparing the whole list therefore also catches a missing or
    // additional direct child of the canvas.
    const QList<QWidget*> expected = {
        f.Label1,  f.Label2,  f.Label5,      f.Label7,      f.Label6,  f.Label10, f.Label11,
        f.Label12, f.Label13, f.Label14,     f.Label15,     f.Label16, f.Label17, f.Label18,
        f.Label19, f.Label3,  f.Label4,      f.Label8,      f.Button1, f.Button2, f.Button3,
        f.Button4, f.Edit1,   f.RadioGroup1, f.RadioGroup2, f.Button5, f.Button6, f.Edit3,
        f.Edit2,   f.Button7, f.Label21,     f.Edit4};
    QCOMPARE(f.Canvas()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), expected);
  }

  void tabKeyWalksTheDesignedOrder() {
    TForm1& f = form();
    f.show();
    f.activateWindow();
    // Keyboard focus exists only in an active window; before that, focusWidget() can be null and
    // there would be nothing to send keys to.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.Button1->setFocus();
    // The walk starts on Button1, so the list begins with the control after it. Each radio group
    // appears once, with its checked item, because Tab treats an exclusive group as a single stop.
    // The order differs from creation order: Edit4 comes before Button7 here.
    const QList<QWidget*> expected = {f.Button2,
                                      f.Button3,
                                      f.Button4,
                                      f.Edit1,
                                      f.RadioGroup1->Item(0),
                                      f.RadioGroup2->Item(0),
                                      f.Button5,
                                      f.Button6,
                                      f.Edit3,
                                      f.Edit2,
                                      f.Edit4,
                                      f.Button7};
    QList<QWidget*> visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      // The key goes to whichever widget has the focus at that moment, since each press moves it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.append(QApplication::focusWidget());
    }
    QCOMPARE(visited, expected);
    // Then the panes below, and back to EXIT.
    for (int i = 0; i < 20 && QApplication::focusWidget() != f.Button1; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY(QApplication::focusWidget() == f.Button1 ||
              f.Panels->isAncestorOf(QApplication::focusWidget()));
    }
    QCOMPARE(QApplication::focusWidget(), f.Button1);
  }

  // The first Return chooses the input; it does not close the window.
  void focusStartsOnInputFile() {
    TForm1& f = form();
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(QApplication::focusWidget(), f.Button2);
    // No answer is queued, so this press changes no path. The recorded offer proves that
    // INPUT-FILE was pressed, and the empty string shows that no earlier input is proposed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialogs().offered, (std::vector<OfferedFile>{{FileDialogKind::kOpen, ""}}));
    QVERIFY(f.isVisible());
  }

  void inputFileTakesTheConfirmedPathAndOffersItNextTime() {
    // The two answers serve the two clicks: the first confirms a path, and std::nullopt stands for
    // a cancelled dialog.
    dialogs().answers = {"/data/in put.csv", std::nullopt};
    // A file dialog can change the process's current directory, so it is noted before the click
    // and compared afterwards.
    const QString start_directory = QDir::currentPath();
    click(form().Button2);
    // The work files stay where the program was started, not beside the data.
    QCOMPARE(QDir::currentPath(), start_directory);
    QCOMPARE(QByteArray::fromStdString(form().Label1->Caption()), QByteArray("/data/in put.csv"));
    click(form().Button2);  // cancelled: no change
    QCOMPARE(QByteArray::fromStdString(form().Label1->Caption()), QByteArray("/data/in put.csv"));
    QCOMPARE(dialogs().offered,
             (std::vector<OfferedFile>{{FileDialogKind::kOpen, ""},
                                       {FileDialogKind::kOpen, "/data/in put.csv"}}));
    // The output follows the input, as the save dialog proposes it.
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()),
             QByteArray("/data/in put-totals.csv"));
  }

  // Until an output is chosen for the input, one beside it is proposed; an
  // output chosen for another input does not stay.
  void outputFileTakesTheConfirmedPathAndOffersItNextTime() {
    dialogs().answers = {std::nullopt, "/data/out.csv", "/data/out2.csv", "/data/sales.csv",
                         std::nullopt};
    // Paths are handled as bytes, so the current directory is encoded the way Qt encodes file
    // names before it is joined to the proposal.
    const std::string here = QFile::encodeName(QDir::currentPath()).toStdString();
    // With no input chosen, the proposal is input-totals.csv in the current directory. Cancelling
    // leaves the caption "output", and the next click proposes the same name again. After that the
    // last confirmed output is offered: /data/out.csv, which is then replaced by /data/out2.csv.
    click(form().Button3);
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()), QByteArray("output"));
    click(form().Button3);
    click(form().Button3);
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()), QByteArray("/data/out2.csv"));
    click(form().Button2);  // another input: its own proposal
    click(form().Button3);
    QCOMPARE(dialogs().offered,
             (std::vector<OfferedFile>{{FileDialogKind::kSave, here + "/input-totals.csv"},
                                       {FileDialogKind::kSave, here + "/input-totals.csv"},
                                       {FileDialogKind::kSave, "/data/out.csv"},
                                       {FileDialogKind::kOpen, ""},
                                       {FileDialogKind::kSave, "/data/sales-totals.csv"}}));
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()),
             QByteArray("/data/sales-totals.csv"));
    // The output chosen for an input comes back with it.
    dialogs().answers = {"/data/mine.csv", "/data/b.csv", "/data/sales.csv"};
    // Stores mine.csv as the output for sales.csv, then switches to b.csv, which has no chosen
    // output and gets b-totals.csv. Returning to sales.csv must bring back mine.csv and not
    // sales-totals.csv.
    click(form().Button3);
    click(form().Button2);
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()), QByteArray("/data/b-totals.csv"));
    click(form().Button2);
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()), QByteArray("/data/mine.csv"));
  }

  // A caption holds the path's bytes exactly and shows markup as plain text.
  void pathCaptionsKeepTheirBytes() {
    // These bytes are not valid UTF-8: 0x83 can't begin a character there. A caption that went
    // through a QString decoded as UTF-8 would come back changed, which is why the comparison is
    // made on bytes.
    const std::string shift_jis = "/data/\x83\x65\x83\x58\x83\x67.csv";
    const std::string markup = "/data/<b>bold</b>&amp;.csv";
    const std::string long_path = "/" + std::string(5000, 'a');
    dialogs().answers = {shift_jis, markup, long_path};
    click(form().Button2);
    QCOMPARE(QByteArray::fromStdString(form().Label1->Caption()),
             QByteArray::fromStdString(shift_jis));
    click(form().Button2);
    // A QLabel left on automatic format would take this path for rich text and hide the tags, so
    // the plain text format is checked as well as the text.
    QCOMPARE(form().Label1->text(), QString::fromStdString(markup));
    QCOMPARE(form().Label1->textFormat(), Qt::PlainText);
    click(form().Button2);
    // The path is 5001 bytes long, so whatever the label displays, Caption() must still return all
    // of it.
    QCOMPARE(form().Label1->Caption(), long_path);
  }

  // A click must not silently destroy a file: No offers the dialog again.
  void outputFileAsksBeforeReplacingAnExistingFile() {
    // The question depends on a file that really exists, so one is created in a temporary
    // directory, which is removed when dir goes out of scope.
    QTemporaryDir dir;
    const std::string existing = dir.filePath("old.csv").toStdString();
    QFile file(QString::fromStdString(existing));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const std::string fresh = dir.filePath("new.csv").toStdString();
    // The first click uses two answers (existing refused, existing accepted), the second uses
    // fresh, and the third uses existing and the cancellation. Just two replies are queued for
    // three questions; the third question counts as No, as the dialog offered once more with the
    // existing path shows.
    dialogs().answers = {existing, existing, fresh, existing, std::nullopt};
    dialogs().replies = {false, true};
    click(form().Button3);  // No, then Yes
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()),
             QByteArray::fromStdString(existing));
    click(form().Button3);  // a new file: no question
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()), QByteArray::fromStdString(fresh));
    click(form().Button3);  // No, then cancelled: nothing changes
    QCOMPARE(QByteArray::fromStdString(form().Label2->Caption()), QByteArray::fromStdString(fresh));
    const std::string question = existing + " already exists.\nDo you want to replace it?";
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{{ShownBox::kQuestion, "Kelvorin", question},
                                                     {ShownBox::kQuestion, "Kelvorin", question},
                                                     {ShownBox::kQuestion, "Kelvorin", question}}));
    const std::string proposal =
        QFile::encodeName(QDir::currentPath()).toStdString() + "/input-totals.csv";
    // After a No the dialog opens again on the refused path, not on the earlier proposal, so the
    // user can edit the name just typed. That accounts for the second and the last entry.
    QCOMPARE(dialogs().offered, (std::vector<OfferedFile>{{FileDialogKind::kSave, proposal},
                                                          {FileDialogKind::kSave, existing},
                                                          {FileDialogKind::kSave, existing},
                                                          {FileDialogKind::kSave, fresh},
                                                          {FileDialogKind::kSave, existing}}));
    // The open dialog never asks.
    dialogs().answers = {existing};
    click(form().Button2);
    // The count is still the three boxes from the save dialogs, so choosing an existing file as
    // input added none.
    QCOMPARE(dialogs().boxes.size(), std::size_t{3});
  }

  void longPathsAreElidedInTheMiddleWithTheWholePathAsTooltip() {
    const std::string head = "/data/" + std::string(200, 'a');
    const std::string input = head + "/input.csv";
    const std::string output = head + "/output.csv";
    // The third answer is used by the last click, which checks that a short path removes the
    // ellipsis and replaces the long tooltip.
    dialogs().answers = {input, output, std::string("/data/short.csv")};
    click(form().Button2);
    click(form().Button3);
    for (TLabel* label : {form().Label1, form().Label2}) {
      QVERIFY(label->text().contains(QChar(0x2026)));  // the ellipsis
      QVERIFY(label->text().startsWith("/data/aaa"));
      // The right edge must stay 16 pixels clear of the window's: with a width of 870 and Label1
      // at x = 312, the label may be at most 542 wide (312 + 542 = 854).
      QVERIFY(label->x() + label->width() <= form().width() - 16);
    }
    QVERIFY(form().Label1->text().endsWith("/input.csv"));
    QVERIFY(form().Label2->text().endsWith("/output.csv"));
    QCOMPARE(form().Label1->toolTip(), QString::fromStdString(input));
    QCOMPARE(form().Label2->toolTip(), QString::fromStdString(output));
    QCOMPARE(form().Label1->Caption(), input);  // the job gets the whole path
    click(form().Button2);
    QCOMPARE(form().Label1->text(), QString("/data/short.csv"));
    QCOMPARE(form().Label1->toolTip(), QString("/data/short.csv"));
  }

  // Return and Space press the focused button; Return in Key Position is ENTER.
  void keyboardPressesTheFocusedButton() {
    TForm1& f = form();
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    dialogs().answers = {"/data/in.csv", "/data/out.csv"};
    // Focus is set as the Tab key would set it, and the key is then sent to the button itself.
    f.Button2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Button2, Qt::Key_Return);
    QCOMPARE(QByteArray::fromStdString(f.Label1->Caption()), QByteArray("/data/in.csv"));
    f.Button3->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Button3, Qt::Key_Space);
    QCOMPARE(QByteArray::fromStdString(f.Label2->Caption()), QByteArray("/data/out.csv"));
    f.Edit2->setFocus(Qt::TabFocusReason);
    // Edit2 already holds "1", so it is selected first and the typed 7 replaces it instead of
    // being added to it.
    f.Edit2->selectAll();
    QTest::keyClicks(f.Edit2, "7");
    QTest::keyClick(f.Edit2, Qt::Key_Return);
    QCOMPARE(QByteArray::fromStdString(f.Label10->Caption()),
             QByteArray("Key1=7 CHARACTER ASCENDING"));
    f.Button6->setFocus(Qt::TabFocusReason);
    // Qt reports the keypad's Enter as Key_Enter, a different code from Key_Return, so a handler
    // that tested for Return alone would miss it.
    QTest::keyClick(f.Button6, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.Keys().keycount, 2);
  }

  // The timer fires only inside a running loop: a Run that returned at once
  // would leave shown_while_running false.
  void runEndsWhenExitIsClicked() {
    bool shown_while_running = false;
    // A zero timer fires once the event loop handles events, by which time Run has shown the
    // window. The lambda may hold the local by reference because Run returns before the local goes
    // out of scope.
    QTimer::singleShot(0, form().Button1, [this, &shown_while_running] {
      shown_while_running = form().isVisible();
      click(form().Button1);
    });
    window_->application().Run();  // returns only when the window closes
    QVERIFY(shown_while_running);
    QVERIFY(!form().isVisible());
  }

  void runEndsWhenTheWindowIsClosedFromItsFrame() {
    bool shown_while_running = false;
    QTimer::singleShot(0, &form(), [this, &shown_while_running] {
      shown_while_running = form().isVisible();
      // close() takes the same path as the frame's close button, without going through the EXIT
      // handler.
      form().close();
    });
    window_->application().Run();
    QVERIFY(shown_while_running);
    QVERIFY(!form().isVisible());
  }

  void exceptionsOfHandlersReachTheExceptionDisplay() {
    // The three buttons are locals and are destroyed before cleanup() destroys the window; a Qt
    // child that goes first leaves its parent's list, so it is not deleted twice.
    TButton raises(form(), {0, 0, 10, 10}, "x", [](TObject*) { throw Exception("broken"); });
    TButton raises_other(form(), {0, 0, 10, 10}, "y",
                         [](TObject*) { throw std::runtime_error("hidden"); });
    TButton raises_ended(form(), {0, 0, 10, 10}, "z", [](TObject*) { throw Exception("done!"); });
    // An exception must be caught before it leaves click(), or it would end the test. "broken"
    // gains a "." because "n" sorts after "." in byte order; "done!" does not, as "!" sorts before
    // it. The std::runtime_error shows an empty box, so its text "hidden" never reaches the user.
    for (TButton* button : {&raises, &raises_other, &raises_ended}) click(button);
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{{ShownBox::kError, "Kelvorin", "broken."},
                                                     {ShownBox::kError, "Kelvorin", ""},
                                                     {ShownBox::kError, "Kelvorin", "done!"}}));
  }

 private:
  // Valid between init() and cleanup(); the reference must not be kept beyond one test.
  TForm1& form() { return window_->form(); }
  RecordingDialogs& dialogs() { return window_->dialogs(); }
  // click() runs the handler of an enabled button even while the window is hidden, so many tests
  // never need to show it.
  static void click(QPushButton* button) { button->click(); }

  std::unique_ptr<TestWindow> window_;
};

}  // namespace kelvorin

// Creates the QApplication before the test object, so it outlives each TestWindow, as TApplication
// requires.
QTEST_MAIN(kelvorin::WindowTest)
#include "Unit1_test.moc"
