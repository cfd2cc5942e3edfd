// Field splitting against plain character-by-character readings of the
// contracts in records/text/text_split.h, and records cut down to some fields. The
// first byte picks the field or token limit (from -2), the rest is the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "records/text/field_projection.h"
#include "records/text/field_views.h"
#include "records/text/text_split.h"

namespace {

using kelvorin::fuzz::check;
using Texts = std::vector<std::string>;

Texts reference_csv_fields(int max_fields, std::string_view line) {
  if (max_fields <= 0) return {};
  Texts fields(1);
  bool quoting = false;
  for (const char c : line) {
    if (c == ',' && !quoting) {
      if (static_cast<int>(fields.size()) == max_fields) break;
      fields.emplace_back();
    } else if (c == '"') {
      quoting = !quoting;
    } else if (c != '\n') {
      fields.back().push_back(c);
    }
  }
  return fields;
}

Texts reference_blank_list(int max_tokens, std::string_view text) {
  Texts tokens;
  if (max_tokens <= 0) return tokens;
  std::string token;
  bool in_token = false;
  bool quoting = false;
  for (const char c : text) {
    if (c == ' ' && !quoting) {
      if (in_token) {
        tokens.push_back(token);
        token.clear();
        in_token = false;
        if (static_cast<int>(tokens.size()) == max_tokens) return tokens;
      }
      continue;
    }
    in_token = true;
    if (c == '"') {
      quoting = !quoting;
    } else if (c != '\n') {
      token.push_back(c);
    }
  }
  if (in_token) {
    tokens.push_back(token);
  } else if (!tokens.empty()) {
    tokens.emplace_back();  // the text ends in blanks after a token
  }
  return tokens;
}

std::string reference_strip_blanks(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c != ' ') result.push_back(c);
  }
  return result;
}

// Slots left over from a longer split must not leak into the next one.
Texts stale_slots() {
  return Texts(7, std::string(40, 'x'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int limit = static_cast<int>(data[0]) - 2;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const Texts expected_fields = reference_csv_fields(limit, text);
  Texts fields;
  check(kelvorin::split_csv_fields(limit, text, fields) == static_cast<int>(expected_fields.size()),
        "split_csv_fields count");
  check(fields == expected_fields, "split_csv_fields fields");
  Texts reused = stale_slots();
  kelvorin::split_csv_fields(limit, text, reused);
  check(reused == expected_fields, "split_csv_fields over used slots");
  kelvorin::FieldViews views;
  check(views.split(limit, text) == static_cast<int>(expected_fields.size()), "FieldViews count");
  for (std::size_t i = 0; i < expected_fields.size(); ++i) {
    check(views[static_cast<int>(i)] == expected_fields[i], "FieldViews fields");
  }

  // A record cut down to fields 2 and 4 splits into the same count and the
  // same texts of those; one that cannot be cut in place reads them as well.
  kelvorin::FieldProjection projection({{2, 4}, limit}, kelvorin::CsvDialect{});
  std::string projected;
  const bool cut = projection.project(text, projected);
  check(projection.fields().count() == static_cast<int>(expected_fields.size()),
        "FieldProjection count");
  Texts cut_fields;
  if (cut) {
    check(projected.size() <= text.size(), "FieldProjection size");
    check(kelvorin::split_csv_fields(limit, projected, cut_fields) ==
              static_cast<int>(expected_fields.size()),
          "FieldProjection count of the cut record");
  }
  for (const int kept : {2, 4}) {
    const std::size_t i = static_cast<std::size_t>(kept - 1);
    if (i >= expected_fields.size()) continue;
    check(projection.fields()[kept - 1] == expected_fields[i], "FieldProjection fields");
    if (cut) check(cut_fields[i] == expected_fields[i], "FieldProjection fields of the cut record");
  }

  const Texts expected_tokens = reference_blank_list(limit, text);
  Texts tokens = stale_slots();
  check(kelvorin::split_blank_list(limit, text, tokens) == static_cast<int>(expected_tokens.size()),
        "split_blank_list count");
  check(tokens == expected_tokens, "split_blank_list tokens");

  std::string stripped(text);
  kelvorin::strip_blanks(stripped);
  check(stripped == reference_strip_blanks(text), "strip_blanks");
  return 0;
}
