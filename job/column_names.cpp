/*
 * Turns a column as the user typed it into a 1-based field number. The typed text is first cut at
 * its colon, and the column part is either all digits, read as a position, or a name looked up in
 * the list cut from the header line. A lookup that fails returns 0 and leaves a one-line reason in
 * the caller's string. The functions share no state, so a caller carries the cut text and the
 * names from one to the next.
 */
#include "job/column_names.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "records/keys/key_table.h"
#include "records/text/shown_text.h"
#include "records/text/text_split.h"

namespace kelvorin {
namespace {

constexpr std::size_t kListedNames = 20;
constexpr std::size_t kListedNameBytes = 40;

// A name as the message lists it: on one line, cut when long.
std::string listed(std::string_view name) {
  if (name.empty()) return "\"\"";
  // The cut comes before the escaping, so the 40 counts raw bytes and no escape sequence is split;
  // the sizes then tell whether anything was dropped.
  const std::string_view shown = cut_whole(name, kListedNameBytes);
  return escaped_controls(shown) + (shown.size() < name.size() ? "..." : "");
}

}  // namespace

ColumnText split_column_text(std::string_view text) {
  ColumnText result;
  // An unclosed quote is no error here: quoting then lasts to the end, and later colons stay in
  // the part being filled.
  bool quoting = false;
  std::string* part = &result.column;
  for (const char c : text) {
    if (c == '"') {
      quoting = !quoting;
    } else if (c == ':' && !quoting && !result.has_rest) {
      result.has_rest = true;
      part = &result.rest;
    } else {
      part->push_back(c);
    }
  }
  return result;
}

bool is_position_text(std::string_view column) {
  return !column.empty() &&
         std::all_of(column.begin(), column.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> column_position(std::string_view column) {
  if (!is_position_text(column)) return std::nullopt;
  int value = 0;
  const char* const end = column.data() + column.size();
  const auto [stop, error] = std::from_chars(column.data(), end, value);
  // The digit check has already refused signs and blanks, so what can still fail is a number too
  // large for int, reported through error, or one out of range.
  if (error != std::errc() || stop != end || value < 1 || value > kMaxFieldPosition) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string> header_names(std::string_view header, const CsvDialect& dialect) {
  std::vector<std::string> names;
  // The largest int as the field limit keeps fields past kMaxFieldPosition in the list, which
  // find_column needs to report them.
  split_csv_fields(std::numeric_limits<int>::max(), header, names, dialect);
  if (!dialect.rfc4180) {
    // This runs after the split, so blanks that stood inside quotes go too: "unit price" in quotes
    // becomes unitprice.
    for (std::string& name : names) strip_blanks(name);
  }
  return names;
}

int find_column(std::string_view name, std::span<const std::string> names, bool has_header,
                std::string& refusal) {
  // Duplicates are looked for within this span alone, so a second copy past the limit does not
  // make a usable name ambiguous.
  const std::span<const std::string> usable =
      names.first(std::min(names.size(), static_cast<std::size_t>(kMaxFieldPosition)));
  const auto first = std::find(usable.begin(), usable.end(), name);
  if (first != usable.end()) {
    const auto second = std::find(first + 1, usable.end(), name);
    const int position = static_cast<int>(first - usable.begin()) + 1;
    // Success leaves refusal untouched; callers must judge by the returned position, not by an
    // empty string.
    if (second == usable.end()) return position;
    refusal = "column " + quoted_data(name) + " is in the header twice (fields " +
              std::to_string(position) + " and " +
              std::to_string(static_cast<int>(second - usable.begin()) + 1) +
              "); give its position";
    return 0;
  }
  // The search starts where the usable names end, yet positions count from the first name: index
  // 100 is reported as field 101.
  const auto beyond = std::find(names.begin() + std::ssize(usable), names.end(), name);
  if (beyond != names.end()) {
    refusal = "column " + quoted_data(name) + " is field " +
              std::to_string(beyond - names.begin() + 1) + " of the header, past the limit of " +
              std::to_string(kMaxFieldPosition) + " fields";
    return 0;
  }
  refusal = "unknown column " + quoted_data(name) + "; ";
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
    refusal += ", ... (" + std::to_string(names.size() - shown) + " more";
    if (names.size() > usable.size()) {
      refusal += "; fields past " + std::to_string(kMaxFieldPosition) + " cannot be used";
    }
    refusal += ")";
  }
  return 0;
}

std::string name_needs_header(std::string_view column) {
  return quoted_data(column) + " is no field position (1 to " + std::to_string(kMaxFieldPosition) +
         "); a column name needs --header";
}

}  // namespace kelvorin
