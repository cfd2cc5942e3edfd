// The command line of kelvorin-cli, parsed into what a job needs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "job/job_description.h"
#include "records/keys/key_table.h"

namespace kelvorin::cli {

// The job as the options and operands describe it (the sort's default
// budget without -S, the machine's cores without -j), and what only the
// command line has.
struct CliOptions {
  JobDescription job;
  bool verbose = false;  // -v: the sort's diagnostic lines on standard error
};

enum class ParseStatus { kRun, kHelp, kVersion, kError };

struct ParseOutcome {
  ParseStatus status = ParseStatus::kRun;
  CliOptions options;
  std::string message;  // kError: what is wrong, one line
};

// args[0] is the program's name. --help and --version win over every other
// fault; then, in this order: an unknown option, an option without its value,
// the keys in the order given, -S, -j, the operands, a missing -i.
ParseOutcome parse_cli(const std::vector<std::string>& args);

// "64M", "2G", "512k", "1048576": bytes, binary suffixes. False when malformed.
bool parse_size(const std::string& text, std::size_t& bytes);

// Adds one key from "COLUMN[.FROM[-TO]][:ATTR[:ORDER]]". A COLUMN of digits
// is a field position; any other is a header name kept in `names` ("\"a:b\":n"
// when it holds a colon, "\"No.1\"" when it ends in a dot and digits), which
// the job checks. ".FROM-TO" takes characters FROM to TO of the field as the
// key's text (records/keys/key_part.h). False with message when refused:
//   kelvorin-cli: invalid key part '1.8-3': FROM 8 is after TO 3
bool add_key(const std::string& key_text, KeyTable& keys, std::array<std::string, kMaxKeys>& names,
             std::string& message);

// What --help prints.
std::string usage_text();

}  // namespace kelvorin::cli
