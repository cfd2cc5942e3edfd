// How the input's records are cut into fields and the output's lines joined:
// the delimiter, the RFC 4180 quoting rules or the designed ones, and the
// encoding, which matters only where a delimiter byte can be the second byte
// of a double-byte character. The default is the designed dialect, whose
// paths stay as they were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvorin {

enum class TextEncoding { kCp932, kUtf8 };

struct CsvDialect {
  char delimiter = ',';
  // Quoted fields with "" for a quote, delimiters and line breaks inside
  // quotes, blanks kept (records/text/rfc4180.h); false: every blank removed and a
  // quote only switches quoting.
  bool rfc4180 = false;
  TextEncoding encoding = TextEncoding::kCp932;

  bool operator==(const CsvDialect&) const = default;
  // The designed dialect with the comma: the fast paths of today.
  bool is_default() const { return delimiter == ',' && !rfc4180; }
  // In CP932 the second byte of a double-byte character runs 0x40 to 0x7E
  // and 0x80 to 0xFC: a delimiter there must not cut such a character.
  bool delimiter_can_trail() const {
    return encoding == TextEncoding::kCp932 && delimiter >= 0x40 && delimiter <= 0x7E;
  }
};

// A CP932 lead byte: 0x81 to 0x9F or 0xE0 to 0xFC; the byte after it belongs
// to the same character.
inline bool is_cp932_lead(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The bytes of the UTF-8 sequence a byte starts: 1 for ASCII, 2 to 4 for a
// lead byte, 0 for a continuation byte or one that starts nothing.
inline std::size_t utf8_sequence_size(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80             ? 1
         : (byte & 0xE0) == 0xC0 ? 2
         : (byte & 0xF0) == 0xE0 ? 3
         : (byte & 0xF8) == 0xF0 ? 4
                                 : 0;
}

inline bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Why the dialect's delimiter cannot be one ("a quote cannot be the
// delimiter"), or empty when it can. Refused: a quote, CR, LF; a byte of a
// number as keys and items are read (a digit, a letter, a sign, a point), as
// it would cut numbers; in the designed dialect a blank, which is removed
// before a line is cut; and with `amounts` (money notation) also "(", ")",
// "$", the byte 5C and any byte from 0x80 on (full-width digits and signs,
// currency signs). The one check of the command line and the window.
std::string delimiter_refusal(const CsvDialect& dialect, bool amounts);

// The delimiter an option's text names: one byte, "TAB" or "\t" for a tab.
// False when the text names none (empty, or more than one byte).
bool delimiter_from_text(std::string_view text, char& delimiter);

}  // namespace kelvorin
