// A key that is a part of its field: characters FROM to TO of the field's
// text, counted in characters of the input's encoding, so that a double-byte
// character or a UTF-8 sequence is one character and never cut in two.
#pragma once

#include <string>
#include <string_view>

#include "records/text/csv_dialect.h"

namespace kelvorin {

// FROM and TO run 1 to this.
inline constexpr int kMaxPartCharacter = 9999;

struct KeyPart {
  int from = 0;  // 1-based first character; 0: the whole field (no part)
  int to = 0;    // 1-based last character, at least from; 0: to the field's end

  bool whole() const { return from == 0; }
  bool operator==(const KeyPart&) const = default;
};

// Whether the part is none, or FROM 1 to kMaxPartCharacter with TO 0 or FROM
// to kMaxPartCharacter: what parse_key_part gives.
bool key_part_valid(KeyPart part);

// Characters part.from to part.to of `field` (the field's text as the
// splitter leaves it: blanks removed, or RFC 4180 quoting dropped). A part
// that starts past the field's end is the empty text; one that ends past it
// takes what there is. In CP932 a lead byte and the byte after it are one
// character (a lead byte that ends the field is one alone); in UTF-8 a lead
// byte and the continuation bytes it announces are one, and any other byte is
// one by itself. The whole field when part.whole().
std::string_view key_part_of(std::string_view field, KeyPart part, TextEncoding encoding);

// Reads "FROM" (FROM to the end) or "FROM-TO"; an empty text is no part.
// Returns why the text is refused, or empty with `part` set:
//   "FROM and TO are characters 1 to 9999: FROM or FROM-TO"
//   "FROM 8 is after TO 3"
std::string parse_key_part(std::string_view text, KeyPart& part);

// The text parse_key_part reads back: "1-7", "6" (6 to the end), "" (none).
std::string key_part_text(KeyPart part);

}  // namespace kelvorin
