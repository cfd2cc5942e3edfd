/*
 * Both searches run through one loop that opens the input again, brings each line to its stored
 * form and hands it to a matcher, stopping at the first match. One matcher asks a RecordCheck for
 * a fault, the other compares the text with a given record. The line number found can then be
 * worded for a message by input_place.
 */
#include "job/input_line_search.h"

#include "records/files/text_file.h"
#include "records/text/shown_text.h"
#include "records/text/text_split.h"

namespace kelvorin {
namespace {

// Calls `match` with each record line as the sort stores it until it returns
// true; that line's number, or nullopt.
template <typename Match>
std::optional<InputLine> search_input(Env& env, const InputSearch& search, Match&& match) {
  if (search.input_path == kStandardStream) return std::nullopt;
  FileInfo info;
  // Tested before opening, since opening a named pipe can block until a writer appears.
  if (!env.stat(search.input_path, info).ok() || !info.regular) return std::nullopt;
  TextReader reader(env);
  if (!reader.open(search.input_path, TextReader::Decode::kContents)) return std::nullopt;
  (void)reader.skip_prefix(kUtf8ByteOrderMark);
  std::string line;
  for (std::int64_t number = 1;; ++number) {
    // The end of the input and a read failure both end the search without a result.
    if (reader.read_line(line) != ReadStatus::kLine) break;
    if (number == 1 && search.header) continue;
    if (!search.dialect.rfc4180) strip_blanks(line);
    // The last line of a file may have no line feed, hence the test.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    InputLine found{number, {}};
    // The matcher may fill in the fault as it answers; find_record_line leaves it as it was.
    if (match(line, found.fault)) {
      (void)reader.close();
      return found;
    }
  }
  (void)reader.close();
  return std::nullopt;
}

}  // namespace

std::optional<InputLine> find_faulty_line(Env& env, const InputSearch& search,
                                          std::span<const int> key_positions,
                                          std::span<const int> item_positions,
                                          const TotalsOptions& options, bool whole_numbers_only) {
  RecordCheck check(key_positions, item_positions, options, whole_numbers_only, search.dialect);
  return search_input(env, search, [&](std::string_view line, RecordFault& fault) {
    fault = check.check(line);
    return fault.kind != RecordFault::Kind::kNone;
  });
}

std::optional<InputLine> find_record_line(Env& env, const InputSearch& search,
                                          std::string_view record, const FieldSelection& kept) {
  if (kept.keeps_all()) {
    return search_input(env, search,
                        [&](std::string_view line, RecordFault&) { return line == record; });
  }
  // The sort keeps a record whole where cutting it saves too little, so the
  // record may be the line as it is or cut.
  FieldProjection projection(kept, search.dialect);
  std::string projected;
  return search_input(env, search, [&](std::string_view line, RecordFault&) {
    // The whole line is compared first, which spares the cut when it matches. `projected` is one
    // buffer reused for each line and is read only after project() returned true.
    return line == record || (projection.project(line, projected) && projected == record);
  });
}

std::string input_place(std::string_view input_path, std::int64_t line, int field,
                        std::string_view text) {
  std::string place =
      input_path == kStandardStream ? std::string("standard input") : std::string(input_path);
  place += " line " + std::to_string(line);
  if (field > 0) {
    place += " field " + std::to_string(field) + " " + quoted_data(text, kShownDataBytes);
  }
  return place;
}

}  // namespace kelvorin
