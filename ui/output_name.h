// The output file the save dialog proposes for an input.
#pragma once

#include <string>

namespace kelvorin {

// "<folder of input>/<input name>-totals.csv" as an absolute path, bytes kept:
// the name loses a compression extension (.gz, .zst) and then a data one
// (.csv, .txt), so that "sales.csv.gz" proposes "sales-totals.csv".
std::string proposed_output_path(const std::string& input_path);

}  // namespace kelvorin
