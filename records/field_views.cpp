#include "records/field_views.h"

#include "records/text_split.h"

namespace kelvorin {

int FieldViews::split(int max_fields, std::string_view line) {
  views_.clear();
  if (max_fields <= 0) return 0;
  // One pass for the common line: commas cut, and a quote or any line feed
  // but the last byte sends the line to the byte-by-byte rules.
  std::string_view body = line;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  const char* const begin = body.data();
  const std::size_t size = body.size();
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < size; ++pos) {
    const char c = begin[pos];
    if (c == ',') {
      views_.emplace_back(begin + start, pos - start);
      start = pos + 1;
      if (static_cast<int>(views_.size()) == max_fields) return max_fields;
    } else if (c == '"' || c == '\n') {
      views_.clear();
      const int count = split_csv_fields(max_fields, line, copies_);
      for (const std::string& field : copies_) views_.emplace_back(field);
      return count;
    }
  }
  views_.emplace_back(begin + start, size - start);
  return count();
}

}  // namespace kelvorin
