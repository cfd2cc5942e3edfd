// The key editor: ENTER, ADD Key and DEL Key.
#include <algorithm>
#include <cstdint>
#include <string>

#include "job/messages.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/integer_text.h"
#include "ui/key_description.h"

namespace kelvorin {
namespace {

// Whether a defined key other than the one in `slot` has the 0-based position.
bool position_taken(const KeyTable& keys, int slot, int position) {
  for (int i = 0; i < keys.keycount; ++i) {
    if (i != slot && keys.keyptr[static_cast<std::size_t>(i)] == position) return true;
  }
  return false;
}

}  // namespace

void TForm1::Button5Click(TObject*) {
  // Clamped in 64 bits: the smallest 32-bit number minus one must not overflow.
  std::int64_t slot = std::int64_t{StrToIntDef(Edit1->Text(), 0)} - 1;
  slot = std::min<std::int64_t>(slot, keys_.keycount - 1);  // the upper bound first
  keys_.keyidx = static_cast<int>(std::max<std::int64_t>(slot, 0));

  const std::int32_t position = StrToIntDef(Edit2->Text(), 0);
  if (position < 1 || position > kMaxFieldPosition) {
    Application().MessageBox(std::string(messages::kBadKeyPosition) + std::to_string(position));
    return;
  }
  if (position_taken(keys_, keys_.keyidx, position - 1)) {
    Application().MessageBox(messages::kDuplicateKeyPosition);
    return;
  }
  const auto index = static_cast<std::size_t>(keys_.keyidx);
  keys_.keyptr[index] = position - 1;
  keys_.attr[index] = RadioGroup1->ItemIndex() == 0 ? 0 : 1;
  keys_.order[index] = RadioGroup2->ItemIndex() == 0 ? 1 : -1;
  description_label(keys_.keyidx + 1)->SetCaption(key_description(keys_, keys_.keyidx));
  Edit1->SetReadOnly(false);
}

void TForm1::Button6Click(TObject*) {
  if (keys_.keycount >= kMaxKeys) {
    Application().MessageBox(messages::kTooManyKeys);
    return;
  }
  keys_.keycount += 1;
  keys_.keyidx = keys_.keycount - 1;
  Edit1->SetText(std::to_string(keys_.keycount));
  Edit1->SetReadOnly(true);
}

void TForm1::Button7Click(TObject*) {
  const std::int32_t key_number = StrToInt(Edit1->Text());  // raises EConvertError
  // Only the last defined key goes, and the count never drops below zero.
  if (keys_.keycount <= 0 || key_number != keys_.keycount) return;
  description_label(key_number)->SetCaption("");
  keys_.keycount -= 1;
  keys_.keyidx = keys_.keycount - 1;
}

}  // namespace kelvorin
