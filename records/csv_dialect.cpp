/*
 * Checks delimiter bytes and reads one from an option's text. The two steps are separate: "a"
 * passes delimiter_from_text() and is refused only by delimiter_refusal().
 */
#include "records/csv_dialect.h"

namespace kelvorin {

std::string delimiter_refusal(char delimiter) {
  if (delimiter == '"') return "a quote cannot be the delimiter";
  if (delimiter == '\r' || delimiter == '\n') return "a line end cannot be the delimiter";
  if (delimiter >= '0' && delimiter <= '9') return "a digit cannot be the delimiter";
  if ((delimiter >= 'a' && delimiter <= 'z') || (delimiter >= 'A' && delimiter <= 'Z')) {
    return "a letter cannot be the delimiter";
  }
  return {};
}

bool delimiter_from_text(std::string_view text, char& delimiter) {
  // The second form is two characters, a backslash and a t, not a tab byte.
  if (text == "TAB" || text == "\\t") {
    delimiter = '\t';
    return true;
  }
  if (text.size() != 1) return false;
  delimiter = text[0];
  return true;
}

}  // namespace kelvorin
