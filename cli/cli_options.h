// The command line of kelvorin-cli, parsed into what a job needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/key_table.h"

namespace kelvorin::cli {

struct CliOptions {
  KeyTable keys = initial_key_table();
  std::string items_text;
  bool items_given = false;
  std::string work_dir = ".";
  std::size_t buffer_size = 0;  // 0: the sort's default
  bool verbose = false;
  std::string input_path;
  std::string output_path;
};

enum class ParseStatus { kRun, kHelp, kVersion, kError };

struct ParseOutcome {
  ParseStatus status = ParseStatus::kRun;
  CliOptions options;
  std::string message;  // kError: what is wrong, one line
};

ParseOutcome parse_cli(const std::vector<std::string>& args);

// "64M", "2G", "512k", "1048576": bytes, binary suffixes. False when malformed.
bool parse_size(const std::string& text, std::size_t& bytes);

// Adds one key from "POS[:ATTR[:ORDER]]". False with message when refused.
bool add_key(const std::string& key_text, KeyTable& keys, std::string& message);

std::string usage_text();

}  // namespace kelvorin::cli
