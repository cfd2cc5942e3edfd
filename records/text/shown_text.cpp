/*
 * Prepares raw data bytes for a message in two steps that quoted_data joins: a cut at a character
 * boundary, then the escaping of control bytes. The byte limit applies to the data before
 * escaping, so the shown text can be longer than it.
 */
#include "records/text/shown_text.h"

#include "records/text/csv_dialect.h"

namespace kelvorin {
namespace {

// Whether every multi-byte sequence is whole UTF-8 (CP932 texts seldom are).
bool looks_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_size(text[i]);
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!is_utf8_continuation(text[i + k])) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string escaped_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // A signed char would make bytes from 0x80 on negative, thus below 0x20, and escape them.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0xF]);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string_view cut_whole(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = 0;
  if (looks_utf8(text)) {
    // text[end] is the first byte cut off; while it continues a character, the cut moves back to
    // that character's lead byte. Two 3-byte characters cut at 4 give 3.
    end = bytes;
    while (end > 0 && is_utf8_continuation(text[end])) --end;
  } else {
    while (end < bytes) {
      const std::size_t step = is_cp932_lead(text[end]) ? 2 : 1;
      if (end + step > bytes) break;
      end += step;
    }
  }
  return text.substr(0, end);
}

std::string quoted_data(std::string_view text, std::size_t bytes) {
  return "'" + escaped_controls(cut_whole(text, bytes)) + "'";
}

}  // namespace kelvorin
