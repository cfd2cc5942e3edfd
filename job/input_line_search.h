// Finding again the input line of a record the compaction found at fault:
// sorted records no longer know where they stood in the input. A regular
// input file is read again from its start as the sort reads it (a byte
// order mark left out, blanks stripped), its lines counted as a text editor
// counts them (a header is line 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compaction/item_reading.h"
#include "records/files/env.h"
#include "records/text/csv_dialect.h"
#include "records/text/field_projection.h"

namespace kelvorin {

struct InputLine {
  std::int64_t number = 0;
  RecordFault fault;  // find_faulty_line: what the RecordCheck found there
};

struct InputSearch {
  std::string input_path;  // as the job was given it; "-" is never read again
  bool header = false;     // line 1 is no record
  CsvDialect dialect;      // how its lines are cut (blanks kept by RFC 4180)
};

// The first record line at fault by a RecordCheck. nullopt when none is, or
// the input cannot be read again (the standard input, not a regular file, a
// read failure).
std::optional<InputLine> find_faulty_line(Env& env, const InputSearch& search,
                                          std::span<const int> key_positions,
                                          std::span<const int> item_positions,
                                          const TotalsOptions& options, bool whole_numbers_only);

// The first record line whose text is `record` (blanks stripped, no line
// end), as the sort stored it: whole, or with only the `kept` fields when
// those are given (records/text/field_projection.h).
std::optional<InputLine> find_record_line(Env& env, const InputSearch& search,
                                          std::string_view record, const FieldSelection& kept = {});

// "in.csv line 17 field 4 '12abc'": the field's text cut at 40 bytes; without
// the field part when field is 0.
std::string input_place(std::string_view input_path, std::int64_t line, int field = 0,
                        std::string_view text = {});

}  // namespace kelvorin
