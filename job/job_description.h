// What a job is to do, as the user chose it: the one description that the
// command line and the window fill, and the job reads. No run-time hooks here
// (job/job.h adds those).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "records/keys/key_table.h"
#include "records/text/csv_dialect.h"

namespace kelvorin {

// More threads than this are refused as a typo (-j 10000).
inline constexpr std::size_t kMaxJobThreads = 1024;

// The options both front ends show under one name: --header, --exact,
// --amounts, --strict, -t, --rfc4180, --encoding, -T and -j.
struct JobOptions {
  // The input's first line is a header: not sorted, not totalled, and the
  // output starts with its key and item fields (job/header_line.h).
  bool header = false;
  // How item fields are read (compaction/item_reading.h): exact decimal
  // totals, money notation, and a failure for an item that is not wholly a
  // number. Without strict, such items are counted in one warning.
  bool exact = false;
  bool amounts = false;
  bool strict = false;
  // How the input is cut into fields and the output joined: delimiter,
  // RFC 4180 quoting, encoding (records/text/csv_dialect.h).
  CsvDialect dialect;
  std::filesystem::path work_dir = ".";  // work files and KELVORIN.WK
  std::size_t threads = 0;               // threads of the sort; 0: the machine's cores
  bool operator==(const JobOptions&) const = default;
};

struct JobDescription : JobOptions {
  std::string input_path;   // as given, byte for byte; "-" is the standard input
  std::string output_path;  // as given, byte for byte; "-" is the standard output
  // The item columns, blank-separated, e.g. "3 5"; with header, a column may
  // be a header name: "amount qty:max" (job/item_positions.h).
  std::string items_text;
  // The keys in key order; job/key_rules.h has what they may be.
  KeyTable keys;
  // With header, a key's column by its header name (exact bytes, quotes
  // already dropped); empty: keys.keyptr gives it. A name is resolved against
  // the header line before anything is sorted or made; one that is not there
  // refuses the job ("unknown column 'x'; the header has: a, b, c"). A name of
  // digits only is that position.
  std::array<std::string, kMaxKeys> key_names{};
  std::size_t memory_budget = 0;  // -S; 0: the sort's default; raised to kMinMemoryBudget
};

}  // namespace kelvorin
