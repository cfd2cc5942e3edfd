/*
 * Cuts a typed column from the text after it and finds the 1-based field it means, either from its
 * digits or by its name among the header's fields. split_column_text gives the column,
 * column_position accepts it only as a number in range, and find_column looks a name up in the
 * list that header_names builds. The functions share no state. A failed lookup returns 0 and puts
 * the reason in the caller's string; the helpers at the top only shape header names for that
 * message.
 */
#include "job/column_names.h"

#include <algorithm>
#include <charconv>

#include "records/key_table.h"
#include "records/text_split.h"

namespace kelvorin {
namespace {

constexpr std::size_t kListedNames = 20;
// Counted in the name's own bytes, before escapes and the "..." are added, so the listed text can
// be longer.
constexpr std::size_t kListedNameBytes = 40;

bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether every multi-byte sequence is whole UTF-8 (CP932 texts seldom are).
bool looks_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: E3 masked with F0 is E0, so 3. A continuation byte in the
    // lead's place gives 0 and the text is not UTF-8.
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    // Also keeps the loop below from reading past the end when the last sequence is cut short.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!is_utf8_continuation(text[i + k])) return false;
    }
    i += length;
  }
  return true;
}

// At most `bytes` bytes of `text`, never half a character: by UTF-8 when the
// text is UTF-8, else by CP932 walked from the start.
std::string_view cut_whole(std::string_view text, std::size_t bytes) {
  // Needed before the UTF-8 branch as well: past this point text[bytes] exists and may be read.
  if (text.size() <= bytes) return text;
  std::size_t end = 0;
  if (looks_utf8(text)) {
    // If the byte at the cut continues a character, the cut moves back to that character's lead
    // byte. With three-byte characters and a limit of 40, byte 40 is a second byte, so the cut
    // falls at 39.
    end = bytes;
    while (end > 0 && is_utf8_continuation(text[end])) --end;
  } else {
    // A CP932 second byte can look like a lead byte, so stepping back from the cut would be
    // ambiguous; only a walk from the start knows the boundaries.
    while (end < bytes) {
      const std::size_t step = is_cp932_lead(text[end]) ? 2 : 1;
      if (end + step > bytes) break;
      end += step;
    }
  }
  return text.substr(0, end);
}

// A name as the message lists it: on one line, cut when long.
std::string listed(std::string_view name) {
  if (name.empty()) return "\"\"";
  const std::string_view shown = cut_whole(name, kListedNameBytes);
  std::string text;
  for (const char c : shown) {
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else {
      text.push_back(c);
    }
  }
  // Compares the cut with the name, not the escaped text, which may have grown although nothing
  // was cut.
  if (shown.size() < name.size()) text += "...";
  return text;
}

}  // namespace

ColumnText split_column_text(std::string_view text) {
  ColumnText result;
  bool quoting = false;
  // Points to the string that receives the characters; the first colon outside quotes moves it
  // from column to rest.
  std::string* part = &result.column;
  for (const char c : text) {
    if (c == '"') {
      quoting = !quoting;
    } else if (c == ':' && !quoting && !result.has_rest) {
      // From here on a colon is plain text, so region:n:d gives the rest n:d. Quotes are still
      // dropped.
      result.has_rest = true;
      part = &result.rest;
    } else {
      part->push_back(c);
    }
  }
  return result;
}

bool is_position_text(std::string_view column) {
  // all_of is true for an empty range, so the empty text needs its own test.
  return !column.empty() &&
         std::all_of(column.begin(), column.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> column_position(std::string_view column) {
  // from_chars would accept a minus sign, so anything but digits is turned away first.
  if (!is_position_text(column)) return std::nullopt;
  int value = 0;
  const char* const end = column.data() + column.size();
  const auto [stop, error] = std::from_chars(column.data(), end, value);
  // Too many digits come back as an error, not as a wrapped value; leading zeros do no harm, 007
  // is 7.
  if (error != std::errc() || stop != end || value < 1 || value > kMaxFieldPosition) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string> header_names(std::string_view header, const CsvDialect& dialect) {
  std::vector<std::string> names;
  split_csv_fields(kMaxFieldPosition, header, names, dialect);
  if (!dialect.rfc4180) {
    // The header "unit price" becomes unitprice here, so a name typed with a blank finds a field
    // only under RFC 4180.
    for (std::string& name : names) strip_blanks(name);
  }
  return names;
}

int find_column(std::string_view name, std::span<const std::string> names, bool has_header,
                std::string& refusal) {
  // The comparison is exact, so case and blanks count. On success refusal is left as it was.
  const auto first = std::find(names.begin(), names.end(), name);
  if (first != names.end()) {
    // A name found twice is refused, not settled in favour of the first. Only the first two places
    // are reported, even if there are more.
    const auto second = std::find(first + 1, names.end(), name);
    const int position = static_cast<int>(first - names.begin()) + 1;
    if (second == names.end()) return position;
    refusal = "column '" + std::string(name) + "' is in the header twice (fields " +
              std::to_string(position) + " and " +
              std::to_string(static_cast<int>(second - names.begin()) + 1) + "); give its position";
    return 0;
  }
  refusal = "unknown column '" + std::string(name) + "'; ";
  if (!has_header) {
    refusal += "the input has no header line";
    return 0;
  }
  refusal += "the header has: ";
  const std::size_t shown = std::min(names.size(), kListedNames);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) refusal += ", ";
    refusal += listed(names[i]);
  }
  if (shown < names.size()) {
    // With 25 names, 20 are listed and this adds "... (5 more)".
    refusal += ", ... (" + std::to_string(names.size() - shown) + " more)";
  }
  return 0;
}

// Only words the reason; whether the text is a position has to be settled before.
std::string name_needs_header(std::string_view column) {
  return "'" + std::string(column) + "' is no field position (1 to " +
         std::to_string(kMaxFieldPosition) + "); a column name needs --header";
}

}  // namespace kelvorin
