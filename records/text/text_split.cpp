/*
 * Cuts lines into fields and texts into tokens in one pass, with a quoting flag that lives for the
 * whole text and is flipped by a double quote. The splitters fill the caller's vector slot by slot
 * and resize it to the count at the end, which drops slots left from a longer text. The overload
 * with a dialect hands RFC 4180 and the default dialect to other functions and runs its own loop
 * for the rest.
 */
#include "records/text/text_split.h"

#include <cstddef>

#include "records/text/rfc4180.h"

namespace kelvorin {
namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kLineFeed = '\n';

// Hands out slot `index`, emptied; slots already there keep their capacity.
std::string& empty_slot(std::vector<std::string>& slots, std::size_t index) {
  // The splitters ask for indexes in order from 0, so one appended slot is enough. Appending may
  // move the strings, so a reference from an earlier call must not be used after this.
  if (index == slots.size()) slots.emplace_back();
  std::string& slot = slots[index];
  slot.clear();
  return slot;
}

}  // namespace

void strip_blanks(std::string& text) {
  std::erase(text, kBlank);
}

void strip_newlines(std::string& text) {
  std::erase(text, kLineFeed);
}

int split_csv_fields(int max_fields, std::string_view line, std::vector<std::string>& fields) {
  if (max_fields <= 0) {
    fields.clear();
    return 0;
  }
  const std::size_t size = line.size();
  std::size_t pos = 0;
  std::size_t count = 0;
  bool quoting = false;  // carries over from field to field, like the quotes do
  for (;;) {
    std::string& field = empty_slot(fields, count);
    // Copies runs of ordinary bytes at once; stops at the field's end.
    std::size_t run = pos;
    for (; pos < size; ++pos) {
      const char c = line[pos];
      if (c == kComma && !quoting) break;
      if (c == kLineFeed || c == kQuote) {
        // The run is copied without the mark and the next one starts behind it: ab"c,d"e is
        // gathered as ab, then c,d, then e, which gives abc,de.
        field.append(line.data() + run, pos - run);
        run = pos + 1;
        if (c == kQuote) quoting = !quoting;
      }
    }
    field.append(line.data() + run, pos - run);
    ++count;
    // A comma as the last byte does not end the loop: for "a,b," pos is 3 of 4 there, moves to 4,
    // and one more round stores the empty third field.
    if (pos >= size || count == static_cast<std::size_t>(max_fields)) break;
    ++pos;  // past the comma
  }
  fields.resize(count);
  return static_cast<int>(count);
}

int split_csv_fields(int max_fields, std::string_view line, std::vector<std::string>& fields,
                     const CsvDialect& dialect) {
  if (dialect.rfc4180) return split_rfc4180_fields(max_fields, line, dialect, fields);
  if (dialect.is_default()) return split_csv_fields(max_fields, line, fields);
  if (max_fields <= 0) {
    fields.clear();
    return 0;
  }
  const char delimiter = dialect.delimiter;
  const bool whole_characters = dialect.delimiter_can_trail();
  const std::size_t size = line.size();
  std::size_t pos = 0;
  std::size_t count = 0;
  bool quoting = false;
  for (;;) {
    std::string& field = empty_slot(fields, count);
    std::size_t run = pos;
    for (; pos < size; ++pos) {
      const char c = line[pos];
      if (c == delimiter && !quoting) break;
      if (c == kLineFeed || c == kQuote) {
        field.append(line.data() + run, pos - run);
        run = pos + 1;
        // With "|" as delimiter, the 7C of 83 7C would otherwise end the field. A quote in second
        // place is passed over too and does not switch quoting. A line feed is not, so it is still
        // dropped after a stray lead byte.
        if (c == kQuote) quoting = !quoting;
      } else if (whole_characters && is_cp932_lead(c) && pos + 1 < size &&
                 line[pos + 1] != kLineFeed) {
        ++pos;  // the second byte is part of the character, whatever it is
      }
    }
    field.append(line.data() + run, pos - run);
    ++count;
    if (pos >= size || count == static_cast<std::size_t>(max_fields)) break;
    ++pos;  // past the delimiter
  }
  fields.resize(count);
  return static_cast<int>(count);
}

int split_blank_list(int max_tokens, std::string_view text, std::vector<std::string>& tokens) {
  // Without this early return the loop would skip the blanks and still store one empty token.
  const bool only_blanks = text.find_first_not_of(kBlank) == std::string_view::npos;
  if (only_blanks || max_tokens <= 0) {
    tokens.clear();
    return 0;
  }
  const std::size_t size = text.size();
  std::size_t pos = 0;
  std::size_t count = 0;
  bool quoting = false;
  for (;;) {
    while (pos < size && text[pos] == kBlank) ++pos;
    std::string& token = empty_slot(tokens, count);
    for (; pos < size; ++pos) {
      const char c = text[pos];
      if (c == kBlank && !quoting) break;
      if (c == kQuote) {
        quoting = !quoting;
      } else {
        token.push_back(c);
      }
    }
    // A line feed does not separate tokens: "3\n 4\n5" gives 3 and 45.
    strip_newlines(token);
    ++count;
    if (pos >= size || count == static_cast<std::size_t>(max_tokens)) break;
    ++pos;  // past the blank
  }
  tokens.resize(count);
  return static_cast<int>(count);
}

}  // namespace kelvorin
