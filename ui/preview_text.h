// The first lines of a data file for the preview: read without changing the
// file, cut into fields as the job cuts them, and decoded for display only.
#pragma once

#include "records/text/csv_dialect.h"

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorin {

inline constexpr int kPreviewLines = 200;

struct PreviewLines {
  std::vector<QStringList> rows;  // the fields of each line, decoded
  int widest = 0;                 // the most fields of any line
  int narrowest = 0;              // the fewest fields of any line; 0 without lines
  QString problem;                // why nothing is shown: a reason naming the file
  bool utf8 = true;               // the lines were read as UTF-8, else as CP932
};

// Bytes of the input's data decoded for display: UTF-8 (a bad byte
// replaced), or CP932 where the input is not UTF-8.
QString decode_data(std::string_view bytes, bool utf8);

// Reads at most `max_lines` lines from the start of a regular file. Anything
// else (a named pipe, a folder) is not opened: reading it would take its data
// from the job. A header line is among the lines: it is the first.
PreviewLines read_preview(const std::string& path, const CsvDialect& dialect = {},
                          int max_lines = kPreviewLines);

// The same, from bytes already read. Lines are cut at line feeds; blanks are
// dropped and fields split as the job does (split_csv_fields). The bytes are
// decoded as UTF-8 when they are valid UTF-8, a byte order mark dropped, and
// otherwise as CP932.
PreviewLines preview_of(std::string_view bytes, const CsvDialect& dialect = {},
                        int max_lines = kPreviewLines);

}  // namespace kelvorin
