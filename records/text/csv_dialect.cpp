/*
 * Turns an option's text into a delimiter byte and, as a separate step, says why a byte cannot
 * serve as one. Parsing accepts bytes that the second check refuses, such as a letter, so a caller
 * needs both. An empty refusal means the delimiter is acceptable.
 */
#include "records/text/csv_dialect.h"

namespace kelvorin {

std::string delimiter_refusal(const CsvDialect& dialect, bool amounts) {
  const char delimiter = dialect.delimiter;
  if (delimiter == '"') return "a quote cannot be the delimiter";
  if (delimiter == '\r' || delimiter == '\n') return "a line end cannot be the delimiter";
  if (delimiter >= '0' && delimiter <= '9') return "a digit cannot be the delimiter";
  if ((delimiter >= 'a' && delimiter <= 'z') || (delimiter >= 'A' && delimiter <= 'Z')) {
    return "a letter cannot be the delimiter";
  }
  if (delimiter == '-' || delimiter == '+') {
    return "a sign cannot be the delimiter: it is part of a number";
  }
  if (delimiter == '.') return "a point cannot be the delimiter: it is part of a number";
  if (delimiter == ' ' && !dialect.rfc4180) {
    return "a blank cannot be the delimiter: blanks are removed before a line is cut "
           "(--rfc4180 keeps them)";
  }
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and never
  // pass the comparison.
  const bool money = delimiter == '(' || delimiter == ')' || delimiter == '$' ||
                     delimiter == '\\' || static_cast<unsigned char>(delimiter) >= 0x80;
  if (amounts && money) {
    return "with --amounts this byte cannot be the delimiter: it is part of money notation";
  }
  return {};
}

bool delimiter_from_text(std::string_view text, char& delimiter) {
  // The second spelling is two characters, a backslash and a t; a real tab byte is taken by the
  // one-byte path below.
  if (text == "TAB" || text == "\\t") {
    delimiter = '\t';
    return true;
  }
  // Empty text and characters of several bytes are refused, with `delimiter` left unchanged.
  if (text.size() != 1) return false;
  delimiter = text[0];
  return true;
}

}  // namespace kelvorin
