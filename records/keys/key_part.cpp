/*
 * Cuts a run of characters out of a field's text, and converts the FROM-TO notation of such a run
 * to and from a KeyPart. The cut walks the text from its first byte, because the byte offset of a
 * character depends on the sizes of all those before it. What it returns is a view into the
 * caller's text, so that text must outlive it.
 */
#include "records/keys/key_part.h"

#include <charconv>

namespace kelvorin {
namespace {

// The bytes of the character that starts at text[at].
std::size_t character_size(std::string_view text, std::size_t at, TextEncoding encoding) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  const std::size_t left = text.size() - at;
  if (encoding == TextEncoding::kCp932) return is_cp932_lead(text[at]) && left >= 2 ? 2 : 1;
  // The announced size is only an upper limit: E5 B9 followed by 'X' gives one character of two
  // bytes, and X is the next one.
  const std::size_t announced = utf8_sequence_size(text[at]);
  std::size_t size = 1;
  while (size < announced && size < left && is_utf8_continuation(text[at + size])) {
    ++size;
  }
  return size;
}

bool read_character_number(std::string_view text, int& number) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // Trailing bytes are refused through stop == end: in "1-2-3" the TO text is "2-3", and reading
  // stops at its dash.
  return error == std::errc() && stop == end && number >= 1 && number <= kMaxPartCharacter;
}

}  // namespace

bool key_part_valid(KeyPart part) {
  if (part.whole()) return part.to == 0;
  return part.from >= 1 && part.from <= kMaxPartCharacter &&
         (part.to == 0 || (part.to >= part.from && part.to <= kMaxPartCharacter));
}

std::string_view key_part_of(std::string_view field, KeyPart part, TextEncoding encoding) {
  if (part.whole()) return field;
  std::size_t at = 0;
  int character = 1;
  for (; character < part.from && at < field.size(); ++character) {
    at += character_size(field, at, encoding);
  }
  if (at >= field.size()) return {};
  const std::size_t start = at;
  if (part.to == 0) return field.substr(start);
  // `character` equals part.from here, so {9, 20} on "2026/09/26" starts at byte 8 and stops at
  // the end, giving "26".
  for (; character <= part.to && at < field.size(); ++character) {
    at += character_size(field, at, encoding);
  }
  return field.substr(start, at - start);
}

std::string parse_key_part(std::string_view text, KeyPart& part) {
  if (text.empty()) {
    part = {};
    return {};
  }
  const std::size_t dash = text.find('-');
  // Filled apart from the caller's `part`, which a refusal must leave unchanged.
  KeyPart read;
  if (!read_character_number(text.substr(0, dash), read.from) ||
      (dash != std::string_view::npos && !read_character_number(text.substr(dash + 1), read.to))) {
    return "FROM and TO are characters 1 to " + std::to_string(kMaxPartCharacter) +
           ": FROM or FROM-TO";
  }
  if (read.to != 0 && read.from > read.to) {
    return "FROM " + std::to_string(read.from) + " is after TO " + std::to_string(read.to);
  }
  part = read;
  return {};
}

std::string key_part_text(KeyPart part) {
  if (part.whole()) return {};
  std::string text = std::to_string(part.from);
  if (part.to != 0) text += "-" + std::to_string(part.to);
  return text;
}

}  // namespace kelvorin
