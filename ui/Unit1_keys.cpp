// The key editor: ENTER, ADD Key and DEL Key. The ten description labels show
// exactly the defined keys, with the values EXECUTE will use, after every
// command.
#include <QCheckBox>
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "job/key_rules.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/integer_text.h"
#include "ui/key_description.h"

namespace kelvorin {

void TForm1::Button5Click(TObject*) {
  // With no key defined there is nothing to store into: the slot would not
  // be used by EXECUTE nor shown.
  if (const std::optional<KeyRefusal> refusal = key_count_refusal(keys_.keycount)) {
    Application().MessageBox(refusal->text);
    return;
  }
  // A key not added yet is not stored into another one: the user would see
  // Key# name one key and another change.
  const std::int32_t key_number = StrToIntDef(Edit1->Text(), 0);
  if (key_number > keys_.keycount) {
    Application().MessageBox(QCoreApplication::translate(
                                 "kelvorin::TForm1", "There is no key %1 yet: ADD Key adds a key.")
                                 .arg(key_number)
                                 .toStdString());
    return;
  }
  // Clamped in 64 bits: the smallest 32-bit number minus one must not overflow.
  keys_.keyidx = static_cast<int>(std::max<std::int64_t>(std::int64_t{key_number} - 1, 0));

  // The part is checked first: a key is stored whole or not at all.
  KeyPart part;
  const std::string part_text = Edit4->Text();
  if (const std::string refusal = parse_key_part(part_text, part); !refusal.empty()) {
    Application().MessageBox(
        QCoreApplication::translate("kelvorin::TForm1", "The part '%1' cannot be used: %2")
            .arg(QString::fromStdString(part_text), QString::fromStdString(refusal))
            .toStdString());
    return;
  }

  const std::string position_text = Edit2->Text();
  const std::optional<std::int32_t> position = parse_integer(position_text);
  // Any other text names a column of the header, when the input has one.
  const bool named = !position && !position_text.empty();
  if (named && Options->Header()->isChecked()) {
    store_key(position_text, 0, part);
    return;
  }
  if (!position) {
    const KeyRefusal refusal = name_without_header(position_text);
    Application().MessageBox(named ? refusal.text + "\n" + refusal.reason : refusal.text);
    return;
  }
  store_key({}, *position, part);
}

void TForm1::store_key(const std::string& name, int position, KeyPart part) {
  if (const std::optional<KeyRefusal> refusal =
          key_column_refusal(keys_, key_names_, keys_.keyidx, position, name)) {
    Application().MessageBox(refusal->text);
    return;
  }
  const auto index = static_cast<std::size_t>(keys_.keyidx);
  key_names_[index] = name;
  keys_.keyptr[index] = name.empty() ? position - 1 : 0;
  keys_.attr[index] =
      RadioGroup1->ItemIndex() == 0 ? KeyAttribute::kCharacter : KeyAttribute::kNumeric;
  keys_.order[index] = RadioGroup2->ItemIndex() == 0 ? KeyOrder::kAscending : KeyOrder::kDescending;
  keys_.part[index] = part;
  starting_key_ = false;
  show_keys();
  Edit1->SetReadOnly(false);
}

void TForm1::Button6Click(TObject*) {
  if (const std::optional<KeyRefusal> refusal = added_key_refusal(keys_.keycount)) {
    Application().MessageBox(refusal->text);
    return;
  }
  // The slot keeps what it held (a deleted key's values come back): shown at
  // once, so the user sees the key EXECUTE would use.
  keys_.keycount += 1;
  keys_.keyidx = keys_.keycount - 1;
  starting_key_ = false;
  Edit1->SetText(std::to_string(keys_.keycount));
  Edit1->SetReadOnly(true);
  show_keys();
}

void TForm1::Button7Click(TObject*) {
  const std::int32_t key_number = StrToInt(Edit1->Text());  // raises EConvertError
  // Only the last defined key goes, and the count never drops below zero.
  if (keys_.keycount <= 0 || key_number != keys_.keycount) return;
  keys_.keycount -= 1;
  keys_.keyidx = keys_.keycount - 1;
  starting_key_ = false;
  show_keys();
  // Key# names the new last key, which a further DEL Key removes, and is
  // editable: a key just added and deleted again ends the adding.
  Edit1->SetText(std::to_string(std::max(keys_.keycount, 1)));
  Edit1->SetReadOnly(false);
}

void TForm1::show_keys() {
  for (int n = 1; n <= kMaxKeys; ++n) {
    description_label(n)->SetCaption(
        n <= keys_.keycount
            ? key_description(keys_, n - 1, key_names_[static_cast<std::size_t>(n - 1)])
            : "");
  }
  show_use();
}

// The lines of the last job go once the next one is being prepared.
void TForm1::show_use() {
  if (Preview != nullptr) Preview->SetUse(keys_, key_names_, Edit3->Text());
  if (!job_.running()) {
    Label3->SetCaption("");
    Label4->SetCaption("");
  }
}

// A column that is a key already is refused as ENTER refuses it, before a
// slot is added for it.
void TForm1::add_key_from_preview(int column, bool numeric, bool descending, KeyPart part) {
  const bool replace = starting_key_;
  if (const std::optional<KeyRefusal> refusal =
          key_column_refusal(keys_, key_names_, replace ? 0 : keys_.keycount, column, {})) {
    Application().MessageBox(refusal->text);
    return;
  }
  if (replace) {
    Edit1->SetText("1");
  } else {
    const int before = keys_.keycount;
    Button6Click(Button6);
    if (keys_.keycount == before) return;  // ADD Key refused: ten keys
  }
  Edit2->SetText(std::to_string(column));
  RadioGroup1->SetItemIndex(numeric ? 1 : 0);
  RadioGroup2->SetItemIndex(descending ? 1 : 0);
  Edit4->SetText(key_part_text(part));  // a part typed before is not this key's
  Button5Click(Button5);
}

void TForm1::add_item_from_preview(int column, const std::string& suffix) {
  std::string items = Edit3->Text();
  if (items.find_first_not_of(' ') != std::string::npos) items += ' ';
  Edit3->SetText(items + std::to_string(column) + suffix);
}

void TForm1::remove_keys_from_preview(int column) {
  int kept = 0;
  for (int i = 0; i < keys_.keycount; ++i) {
    const auto from = static_cast<std::size_t>(i);
    const int at =
        key_names_[from].empty() ? keys_.keyptr[from] + 1 : Preview->ColumnOf(key_names_[from]);
    if (at == column) continue;
    const auto to = static_cast<std::size_t>(kept++);
    keys_.keyptr[to] = keys_.keyptr[from];
    keys_.attr[to] = keys_.attr[from];
    keys_.order[to] = keys_.order[from];
    keys_.part[to] = keys_.part[from];
    key_names_[to] = key_names_[from];
  }
  if (kept == keys_.keycount) return;
  // As after DEL Key: Key# names the new last key and is editable.
  keys_.keycount = kept;
  keys_.keyidx = kept - 1;
  starting_key_ = false;
  show_keys();
  Edit1->SetText(std::to_string(std::max(kept, 1)));
  Edit1->SetReadOnly(false);
}

void TForm1::remove_items_from_preview(int column) {
  Edit3->SetText(Preview->ItemsWithout(Edit3->Text(), column));
}

}  // namespace kelvorin
