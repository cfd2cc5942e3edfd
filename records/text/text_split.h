// Splitting of record lines into fields and of the item-column text into
// tokens. Byte-wise: only 0x0A, 0x20, 0x22 and 0x2C carry a meaning, so
// Shift-JIS and UTF-8 texts pass through whole. Fields and tokens have any
// length; a NUL byte is an ordinary byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/text/csv_dialect.h"

namespace kelvorin {

// Removes every blank (0x20) in place, inside double quotes too.
void strip_blanks(std::string& text);

// Removes every line feed (0x0A) in place.
void strip_newlines(std::string& text);

// Cuts a record line into comma-separated fields: a double quote switches
// quoting and is dropped, a comma while quoting belongs to the field, line
// feeds are dropped. Fills fields[0..count-1] (the vector is resized to the
// count, its strings' capacity reused) and returns the count, at most
// max_fields; the rest of the line is ignored then. 0 when max_fields <= 0.
int split_csv_fields(int max_fields, std::string_view line, std::vector<std::string>& fields);

// The same in a dialect: the designed rules with its delimiter (a CP932
// double-byte character is never cut where the delimiter can be its second
// byte), or with rfc4180 split_rfc4180_fields.
int split_csv_fields(int max_fields, std::string_view line, std::vector<std::string>& fields,
                     const CsvDialect& dialect);

// Cuts a text into blank-separated tokens: runs of blanks separate, leading
// blanks are skipped, a double quote switches quoting and is dropped, line
// feeds are removed from each token. Trailing blanks yield one empty token.
// Returns the count (at most max_tokens) and resizes tokens to it.
int split_blank_list(int max_tokens, std::string_view text, std::vector<std::string>& tokens);

}  // namespace kelvorin
