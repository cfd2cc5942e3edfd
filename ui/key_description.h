// The text of a key's description label in the key editor.
#pragma once

#include <string>

#include "records/keys/key_table.h"

namespace kelvorin {

// "Key%d=%d %s %s" with the key number (slot + 1), the position (keyptr + 1),
// the attribute text and the order text; all four texts are nine characters
// long so the descriptions of a column line up. A key named by its header
// column shows the name in the position's place: "Key1=region CHARACTER ASCENDING";
// a key that is a part of its field shows the part as -k writes it:
// "Key1=1.1-7 CHARACTER ASCENDING".
std::string key_description(const KeyTable& keys, int slot, const std::string& name = {});

}  // namespace kelvorin
