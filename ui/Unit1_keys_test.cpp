// The key editor: ENTER, ADD Key and DEL Key on the real window.
#include <QTest>
#include <memory>

#include "ui/recording_dialogs.h"

namespace kelvorin {
namespace {

// Captions are compared as QByteArray because QTest can print both values when such a comparison
// fails.
QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

// A radio button reacts to a click on its indicator, at its left edge.
void click_item(TRadioGroup* group, int index) {
  QAbstractButton* item = group->Item(index);
  // The point is in the button's own coordinates: 8 pixels from the left, halfway down. Without it
  // QTest clicks the middle of the widget, which may lie beyond the indicator and the text.
  QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
}

// A slot as its stored values: attribute 0/1, order +1/-1.
struct Slot {
  // keyptr counts fields from 0 while the window counts from 1, so field 5 is stored as 4.
  int keyptr, attr, order;
  bool operator==(const Slot&) const = default;
};

// Gathers one key out of the table's parallel arrays; index counts from 0, so key 3 is slot 2. The
// part is not copied, so comparing two Slots says nothing about it; tests that care read
// Keys().part themselves.
Slot slot(const KeyTable& keys, int index) {
  const auto i = static_cast<std::size_t>(index);
  return {keys.keyptr[i], static_cast<int>(keys.attr[i]), static_cast<int>(keys.order[i])};
}

}  // namespace

// Each test works the window as a user would, then checks three things that must agree: the stored
// key table, the description labels and the message boxes recorded in place of real ones. Texts
// are set directly through SetText, buttons and radio items by mouse clicks.
class KeyEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs this before every test and again before every data row, so each row starts from the
  // single starting key. The wait matters because the tests send mouse events to the window.
  void init() {
    window_ = std::make_unique<TestWindow>();
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
  }
  void cleanup() { window_.reset(); }

  void startsWithOneCharacterAscendingKeyOnField1() {
    const KeyTable& keys = form().Keys();
    QCOMPARE(keys.keycount, 1);
    QCOMPARE(keys.keyidx, 0);
    // Slots that no key uses yet hold the same values as key 1. This is why ADD Key on a fresh
    // slot describes a key on field 1, which later tests rely on.
    for (int i = 0; i < kMaxKeys; ++i) QVERIFY(slot(keys, i) == (Slot{0, 0, 1}));
    QCOMPARE(form().Edit1->Text(), "1");
    QVERIFY(!form().Edit1->ReadOnly());
    QCOMPARE(form().Edit2->Text(), "1");
    QCOMPARE(form().RadioGroup1->ItemIndex(), 0);
    QCOMPARE(form().RadioGroup2->ItemIndex(), 0);
    // Only the one defined key is described.
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1 CHARACTER ASCENDING"));
    for (int n = 2; n <= kMaxKeys; ++n) QCOMPARE(bytes(label(n)->Caption()), QByteArray());
  }

  void enterStoresTheKeyAndDescribesIt() {
    form().Edit2->SetText("5");
    click_item(form().RadioGroup1, 1);
    click_item(form().RadioGroup2, 1);
    QCOMPARE(form().RadioGroup1->ItemIndex(), 1);
    QCOMPARE(form().RadioGroup2->ItemIndex(), 1);
    enter();
    // Field 5 becomes 4, the second item of the first group becomes attribute 1, and the second
    // item of the other group becomes order -1.
    QVERIFY(slot(form().Keys(), 0) == (Slot{4, 1, -1}));
    // The caption is compared to the byte, spelling included. NUMERIC is followed by three blanks
    // and CHARACTER by one, so the order starts in the same column for both.
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=5 NUMERIC   DECENDING"));
    QCOMPARE(form().Edit1->Text(), "1");
    QCOMPARE(form().Edit2->Text(), "5");
    QCOMPARE(form().Keys().keycount, 1);
    QVERIFY(dialogs().boxes.empty());
  }

  // Part: characters FROM-TO of the key's field, shown as -k writes them;
  // Return in it stores the key as ENTER does.
  void enterStoresThePartOfTheField_data() {
    QTest::addColumn<QString>("part_text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("year and month")
        << "1-7" << 1 << 7 << QByteArray("Key1=3.1-7 CHARACTER ASCENDING");
    // An end of 0 means the part has no upper limit; 0 for both ends, as in the next row, means
    // the whole field.
    QTest::newRow("to the end") << "6" << 6 << 0 << QByteArray("Key1=3.6 CHARACTER ASCENDING");
    QTest::newRow("none") << "" << 0 << 0 << QByteArray("Key1=3 CHARACTER ASCENDING");
  }
  void enterStoresThePartOfTheField() {
    QFETCH(QString, part_text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, shown);
    // Key 1 first gets a part of its own. In the row with an empty text, an ENTER that merely
    // skipped the part would leave 2-3 behind and fail the comparison.
    form().Edit4->SetText("2-3");
    enter();  // a part stored before is replaced
    form().Edit2->SetText("3");
    form().Edit4->SetText(part_text.toStdString());
    QTest::keyClick(form().Edit4, Qt::Key_Return);
    QVERIFY(dialogs().boxes.empty());
    QCOMPARE(form().Keys().part[0], (KeyPart{from, to}));
    QCOMPARE(bytes(form().Label10->Caption()), shown);
  }

  // A refused part stores nothing of the key, and says why.
  void enterRefusesAPartThatIsNoRange_data() {
    QTest::addColumn<QString>("part_text");
    QTest::addColumn<QString>("message");
    QTest::newRow("FROM after TO") << "8-3"
                                   << "The part '8-3' cannot be used: FROM 8 is after TO 3";
    QTest::newRow("no number")
        << "year"
        << "The part 'year' cannot be used: FROM and TO are characters 1 to 9999: FROM "
           "or FROM-TO";
    QTest::newRow("zero") << "0-4"
                          << "The part '0-4' cannot be used: FROM and TO are characters "
                             "1 to 9999: FROM or FROM-TO";
  }
  void enterRefusesAPartThatIsNoRange() {
    QFETCH(QString, part_text);
    QFETCH(QString, message);
    // The position is valid and differs from the stored one, so a key stored in spite of its bad
    // part would show up as keyptr 4 instead of 0.
    form().Edit2->SetText("5");
    form().Edit4->SetText(part_text.toStdString());
    enter();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", message.toStdString()}}));
    QVERIFY(slot(form().Keys(), 0) == (Slot{0, 0, 1}));
    QVERIFY(form().Keys().part[0].whole());
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1 CHARACTER ASCENDING"));
  }

  void enterClampsTheKeyNumber_data() {
    QTest::addColumn<QString>("key_text");
    QTest::addColumn<int>("stored_slot");
    QTest::newRow("first") << "1" << 0;
    QTest::newRow("last") << "2" << 1;
    // Zero and below are raised to the first slot: for -3 the handler computes max(-3 - 1, 0) = 0.
    // Empty text and letters get there too, because StrToIntDef turns them into 0.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    // Subtracting 1 from this number does not fit in 32 bits; the handler subtracts in 64 bits,
    // gets -2147483649 and raises it to 0.
    QTest::newRow("smallest integer") << "-2147483648" << 0;
  }
  void enterClampsTheKeyNumber() {
    QFETCH(QString, key_text);
    QFETCH(int, stored_slot);
    add_key();  // two keys: 1 on field 1, 2 on field 3
    form().Edit2->SetText("3");
    enter();
    form().Edit1->SetText(key_text.toStdString());
    // No key is on field 9, so the duplicate check cannot refuse the ENTER, whichever slot the
    // number leads to.
    form().Edit2->SetText("9");
    enter();
    QCOMPARE(form().Keys().keyidx, stored_slot);
    QCOMPARE(form().Keys().keyptr[static_cast<std::size_t>(stored_slot)], 8);
    QCOMPARE(bytes(label(stored_slot + 1)->Caption()),
             QByteArray("Key") + QByteArray::number(stored_slot + 1) + "=9 CHARACTER ASCENDING");
    QCOMPARE(form().Keys().keycount, 2);
  }

  // Key# of a key not added yet: told, and no other key changes in its place.
  void enterOnAKeyNotAddedYetIsRefused_data() {
    // keycount is the number of keys defined before ENTER; the window starts with one, so the test
    // adds keycount - 1.
    QTest::addColumn<int>("keycount");
    QTest::addColumn<QString>("key_text");
    QTest::newRow("the next key") << 1 << "2";
    QTest::newRow("beyond the count") << 2 << "7";
    QTest::newRow("beyond ten") << 10 << "11";
  }
  void enterOnAKeyNotAddedYetIsRefused() {
    QFETCH(int, keycount);
    QFETCH(QString, key_text);
    for (int i = 1; i < keycount; ++i) add_key();
    // A copy, not a reference: it has to keep the values from before ENTER for the comparison
    // below.
    const KeyTable before = form().Keys();
    // ADD Key leaves Key# read-only; unlocking it gives the state in which a user could type such
    // a number.
    form().Edit1->SetReadOnly(false);
    form().Edit1->SetText(key_text.toStdString());
    form().Edit2->SetText("3");
    enter();
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin",
                                                      "There is no key " + key_text.toStdString() +
                                                          " yet: ADD Key adds a key."}}));
    QCOMPARE(form().Keys().keycount, keycount);
    // All ten slots are compared, not just the defined ones, because a store beyond the count
    // would not show in any label.
    for (int i = 0; i < kMaxKeys; ++i) QVERIFY(slot(form().Keys(), i) == slot(before, i));
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1 CHARACTER ASCENDING"));
    QCOMPARE(form().Edit1->Text(), key_text.toStdString());
  }

  // A slot no key uses would be neither shown nor sorted by.
  void enterWithoutKeysIsRefused() {
    // Key# is 1 at the start and the count is 1, so this removes the only key.
    del_key();
    QCOMPARE(form().Keys().keycount, 0);
    form().Edit2->SetText("4");
    enter();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "ERROR 0 KEYS"}}));
    QCOMPARE(form().Keys().keycount, 0);
    // A store into the unused slot would have left 3 here, for field 4. The ADD Key below brings
    // the same slot back and shows that it still describes field 1.
    QCOMPARE(form().Keys().keyptr[0], 0);
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray());
    add_key();
    QCOMPARE(bytes(form().Label10->Caption()), QByteArray("Key1=1 CHARACTER ASCENDING"));
  }

  void enterRefusesAPositionOfAnotherKey() {
    add_key();
    form().Edit2->SetText("3");
    enter();  // key 2 on field 3
    add_key();
    QCOMPARE(form().Edit1->Text(), "3");
    form().Edit2->SetText("3");
    // Numeric is chosen so that a partly stored key 3 would differ from the untouched slot in its
    // attribute as well as its field.
    click_item(form().RadioGroup1, 1);
    enter();
    QCOMPARE(
        dialogs().boxes,
        (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "Key has already been asigned!"}}));
    QVERIFY(slot(form().Keys(), 2) == (Slot{0, 0, 1}));  // the slot keeps its previous entry
    QCOMPARE(bytes(form().Label12->Caption()), QByteArray("Key3=1 CHARACTER ASCENDING"));
    QCOMPARE(form().Edit1->Text(), "3");
    // A refused ENTER returns before it unlocks Key#, so the user is still adding key 3 and can
    // try another position.
    QVERIFY(form().Edit1->ReadOnly());

    // The key's own position again is no duplicate.
    form().Edit1->SetReadOnly(false);
    form().Edit1->SetText("2");
    click_item(form().RadioGroup2, 1);
    enter();
    // Still only the box from the refusal above: the duplicate check leaves out the key being
    // stored.
    QCOMPARE(dialogs().boxes.size(), std::size_t{1});
    // NUMERIC comes from the click made for key 3; a refused ENTER does not reset the radio
    // groups.
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=3 NUMERIC   DECENDING"));
  }

  void enterRefusesAPositionOutsideOneToHundred_data() {
    QTest::addColumn<QString>("position_text");
    QTest::addColumn<QString>("message");
    QTest::newRow("zero") << "0"
                          << "ERROR KEY POSITION 0";
    QTest::newRow("above") << "101"
                           << "ERROR KEY POSITION 101";
    QTest::newRow("negative") << "-5"
                              << "ERROR KEY POSITION -5";
    // An empty text counts neither as a number nor as a name, so the message ends after its blank
    // and has no second line with a reason.
    QTest::newRow("empty") << ""
                           << "ERROR KEY POSITION ";
    // A name is taken only with the header option on; without it, it is told why not.
    QTest::newRow("letters") << "abc"
                             << "ERROR KEY POSITION abc\n'abc' is no field position (1 to 100); "
                                "a column name needs --header";
    // A blank after the digits makes the text no integer, so it is handled as a name, just like
    // letters.
    QTest::newRow("blank after") << "5 "
                                 << "ERROR KEY POSITION 5 \n'5 ' is no field position (1 to 100); "
                                    "a column name needs --header";
    QTest::newRow("largest") << "2147483647"
                             << "ERROR KEY POSITION 2147483647";
  }
  void enterRefusesAPositionOutsideOneToHundred() {
    QFETCH(QString, position_text);
    QFETCH(QString, message);
    // With a second key being added, the refusal concerns slot 1, and the final check shows that
    // Key# stays read-only afterwards.
    add_key();
    form().Edit2->SetText(position_text.toStdString());
    enter();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", message.toStdString()}}));
    QVERIFY(slot(form().Keys(), 1) == (Slot{0, 0, 1}));
    QCOMPARE(bytes(form().Label11->Caption()), QByteArray("Key2=1 CHARACTER ASCENDING"));
    QVERIFY(form().Edit1->ReadOnly());
  }

  // The upper limit itself is accepted, and stored as 99; 101 is among the refused positions
  // above.
  void enterTakesPositionHundred() {
    form().Edit2->SetText("100");
    enter();
    QCOMPARE(form().Keys().keyptr[0], 99);
    QVERIFY(dialogs().boxes.empty());
  }

  void addKeyMakesKeyNumberReadOnlyAndDelKeyEndsThat() {
    add_key();
    QCOMPARE(form().Keys().keycount, 2);
    QCOMPARE(form().Keys().keyidx, 1);
    QCOMPARE(form().Edit1->Text(), "2");
    QVERIFY(form().Edit1->ReadOnly());
    QTest::keyClicks(form().Edit1, "5");  // the user cannot type into it now
    QCOMPARE(form().Edit1->Text(), "2");
    // It looks read-only: the window's colour, not the colour of the other boxes.
    QCOMPARE(form().Edit1->palette().color(QPalette::Base),
             form().palette().color(QPalette::Window));
    // Guards the comparison above: if both colours were the same in the current style, a box that
    // never changed would pass as read-only.
    QVERIFY(form().Edit2->palette().color(QPalette::Base) !=
            form().palette().color(QPalette::Window));

    del_key();
    QCOMPARE(form().Keys().keycount, 1);
    QCOMPARE(form().Keys().keyidx, 0);
    QCOMPARE(form().Edit1->Text(), "1");  // the key the next ENTER or DEL Key acts on
    QVERIFY(!form().Edit1->ReadOnly());
    QCOMPARE(form().Edit1->palette().color(QPalette::Base),
             form().Edit2->palette().color(QPalette::Base));
  }

  // After any sequence the labels describe exactly the keys EXECUTE uses, and
  // Key# is editable or names the key the next ENTER or DEL Key acts on.
  void sequencesShowExactlyTheDefinedKeys_data() {
    // Each step is a command with an optional argument, separated by one blank. The other columns
    // give the state after the last step.
    QTest::addColumn<QStringList>("steps");  // add, del, key N (into Key#), enter N (position)
    QTest::addColumn<QStringList>("shown");  // Label10 onwards, the rest empty
    QTest::addColumn<QString>("key_number");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<int>("keycount");
    // ENTER stores 3 in slot 1, DEL Key only lowers the count to 1, and the second ADD Key raises
    // it again over the same slot, so field 4 returns.
    QTest::newRow("delete, re-add: the old field is shown")
        << QStringList{"add", "enter 4", "del", "add"}
        << QStringList{"Key1=1 CHARACTER ASCENDING", "Key2=4 CHARACTER ASCENDING"} << "2" << true
        << 2;
    // The starting key and eight added ones make nine. They may all name field 1, because ADD Key
    // does not check for duplicates; only ENTER does.
    QTest::newRow("add eight times: eight keys shown")
        << QStringList{"add", "add", "add", "add", "add", "add", "add", "add"}
        << QStringList{"Key1=1 CHARACTER ASCENDING", "Key2=1 CHARACTER ASCENDING",
                       "Key3=1 CHARACTER ASCENDING", "Key4=1 CHARACTER ASCENDING",
                       "Key5=1 CHARACTER ASCENDING", "Key6=1 CHARACTER ASCENDING",
                       "Key7=1 CHARACTER ASCENDING", "Key8=1 CHARACTER ASCENDING",
                       "Key9=1 CHARACTER ASCENDING"}
        << "9" << true << 9;
    // With no key left Key# shows 1, not 0, since DEL Key writes at least 1 there. ENTER is then
    // refused, so no label is filled.
    QTest::newRow("delete to none, then enter shows nothing")
        << QStringList{"del", "enter 3"} << QStringList{} << "1" << false << 0;
    // The second DEL Key works without touching Key#, because the first one wrote the new last
    // number, 2, into it.
    QTest::newRow("add, add, del, del: back to one key, editable")
        << QStringList{"add", "add", "del", "del"} << QStringList{"Key1=1 CHARACTER ASCENDING"}
        << "1" << false << 1;
    QTest::newRow("repeated DEL Key removes every key")
        << QStringList{"add", "enter 2", "add", "enter 3", "del", "del", "del"} << QStringList{}
        << "1" << false << 0;
    QTest::newRow("add, del, enter: stores the last key, as shown")
        << QStringList{"add", "del", "enter 6"} << QStringList{"Key1=6 CHARACTER ASCENDING"} << "1"
        << false << 1;
  }
  void sequencesShowExactlyTheDefinedKeys() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(QString, key_number);
    QFETCH(bool, read_only);
    QFETCH(int, keycount);
    for (const QString& step : steps) {
      const QStringList words = step.split(' ');
      if (words[0] == "add") add_key();
      if (words[0] == "del") del_key();
      if (words[0] == "key") form().Edit1->SetText(words[1].toStdString());
      if (words[0] == "enter") {
        form().Edit2->SetText(words[1].toStdString());
        enter();
      }
    }
    for (int n = 1; n <= kMaxKeys; ++n) {
      // Labels past the end of the list must be empty, which catches a caption left over from a
      // deleted key.
      const QString expected = n <= shown.size() ? shown[n - 1] : QString();
      QCOMPARE(QString::fromStdString(label(n)->Caption()), expected);
    }
    QCOMPARE(form().Keys().keycount, keycount);
    QCOMPARE(QString::fromStdString(form().Edit1->Text()), key_number);
    QCOMPARE(form().Edit1->ReadOnly(), read_only);
  }

  void addKeyStopsAtTenKeys() {
    for (int i = 0; i < 9; ++i) add_key();
    QCOMPARE(form().Keys().keycount, 10);
    QCOMPARE(form().Edit1->Text(), "10");
    QCOMPARE(bytes(form().Label19->Caption()), QByteArray("Key10=1 CHARACTER ASCENDING"));
    form().Edit2->SetText("20");
    enter();  // stores key 10, Edit1 editable again
    QCOMPARE(bytes(form().Label19->Caption()), QByteArray("Key10=20 CHARACTER ASCENDING"));

    add_key();
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "ERROR MORE THAN 10 KEYS"}}));
    QCOMPARE(form().Keys().keycount, 10);
    QCOMPARE(form().Keys().keyidx, 9);
    QCOMPARE(form().Edit1->Text(), "10");
    // The refused ADD Key returns before it changes the count or locks Key#, so the state left by
    // the ENTER above stays.
    QVERIFY(!form().Edit1->ReadOnly());
  }

  void delKeyDeletesOnlyTheLastKey() {
    add_key();
    add_key();
    form().Edit1->SetReadOnly(false);
    form().Edit2->SetText("7");
    enter();  // key 3 on field 7
    const KeyTable before = form().Keys();

    // Key 2 exists but is not the last one, so DEL Key ignores the click without a message.
    form().Edit1->SetText("2");
    del_key();
    QCOMPARE(form().Keys().keycount, 3);
    QCOMPARE(bytes(form().Label12->Caption()), QByteArray("Key3=7 CHARACTER ASCENDING"));

    form().Edit1->SetText(" 3");  // a blank before the number is allowed
    del_key();
    QCOMPARE(form().Keys().keycount, 2);
    QCOMPARE(form().Keys().keyidx, 1);
    QCOMPARE(bytes(form().Label12->Caption()), QByteArray());
    QCOMPARE(form().Edit1->Text(), "2");
    QVERIFY(dialogs().boxes.empty());

    // Added again, key 3 is what it was, and says so.
    add_key();
    // DEL Key lowers the count but does not clear the slot: keyptr is still 6, which is field 7
    // again.
    QVERIFY(slot(form().Keys(), 2) == slot(before, 2));
    QCOMPARE(bytes(form().Label12->Caption()), QByteArray("Key3=7 CHARACTER ASCENDING"));
  }

  // Unlike ENTER, which reads such texts as 0, DEL Key converts with StrToInt, which raises an
  // error. The handler is left before the count changes, so no key is lost.
  void delKeyReportsATextThatIsNoInteger_data() {
    QTest::addColumn<QString>("key_text");
    QTest::newRow("letters") << "abc";
    QTest::newRow("blank after") << "1 ";
    QTest::newRow("empty") << "";
  }
  void delKeyReportsATextThatIsNoInteger() {
    QFETCH(QString, key_text);
    form().Edit1->SetText(key_text.toStdString());
    del_key();
    // The box is an error box, not a plain message, and quotes the text exactly as it stands, a
    // trailing blank included. The Japanese part says that it is not an integer.
    const std::string shown = "'" + key_text.toStdString() + "' は整数ではありません.";
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{{ShownBox::kError, "Kelvorin", shown}}));
    QCOMPARE(form().Keys().keycount, 1);
    // The window stays usable.
    form().Edit1->SetText("1");
    del_key();
    QCOMPARE(form().Keys().keycount, 0);
  }

  void delKeyWithoutKeysDoesNothing() {
    del_key();
    QCOMPARE(form().Keys().keycount, 0);
    // The row of 0 is the telling one: it equals the count of 0, so only the handler's separate
    // test for an empty table keeps the count from becoming -1.
    for (const char* text : {"0", "-1", "1"}) {
      form().Edit1->SetText(text);
      del_key();
      QCOMPARE(form().Keys().keycount, 0);
    }
    QVERIFY(dialogs().boxes.empty());
  }

 private:
  TForm1& form() { return window_->form(); }
  RecordingDialogs& dialogs() { return window_->dialogs(); }
  // Takes key numbers from 1 to 10, not slot indexes: key 1 is described by Label10 and key 10 by
  // Label19. Other numbers would read outside the array.
  TLabel* label(int key_number) {
    TLabel* labels[] = {form().Label10, form().Label11, form().Label12, form().Label13,
                        form().Label14, form().Label15, form().Label16, form().Label17,
                        form().Label18, form().Label19};
    return labels[key_number - 1];
  }
  // These three click the real buttons instead of calling the handlers, so the wiring from button
  // to handler is tested as well.
  void enter() { QTest::mouseClick(form().Button5, Qt::LeftButton); }
  void add_key() { QTest::mouseClick(form().Button6, Qt::LeftButton); }
  void del_key() { QTest::mouseClick(form().Button7, Qt::LeftButton); }

  std::unique_ptr<TestWindow> window_;
};

}  // namespace kelvorin

// Supplies main() with a QApplication, which the widgets need, and runs the private slots as
// tests. The include after it brings in the meta-object code for the Q_OBJECT class defined in
// this source.
QTEST_MAIN(kelvorin::KeyEditorTest)
#include "Unit1_keys_test.moc"
