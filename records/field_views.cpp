#include "records/field_views.h"

#include <cstring>

#include "records/text_split.h"

namespace kelvorin {

int FieldViews::split(int max_fields, std::string_view line) {
  views_.clear();
  if (max_fields <= 0) return 0;
  // A record ends in its one line feed; a quote or any other line feed needs
  // the byte-by-byte rules.
  std::string_view body = line;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  if (body.empty()) {
    views_.emplace_back();
    return 1;
  }
  if (std::memchr(body.data(), '"', body.size()) != nullptr ||
      std::memchr(body.data(), '\n', body.size()) != nullptr) {
    const int count = split_csv_fields(max_fields, line, copies_);
    for (const std::string& field : copies_) views_.emplace_back(field);
    return count;
  }
  const char* pos = body.data();
  const char* const end = pos + body.size();
  for (;;) {
    const char* comma =
        static_cast<const char*>(std::memchr(pos, ',', static_cast<std::size_t>(end - pos)));
    const char* stop = comma != nullptr ? comma : end;
    views_.emplace_back(pos, static_cast<std::size_t>(stop - pos));
    if (comma == nullptr || static_cast<int>(views_.size()) == max_fields) break;
    pos = comma + 1;
  }
  return count();
}

}  // namespace kelvorin
