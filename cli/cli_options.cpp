#include "cli/cli_options.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "job/messages.h"

namespace kelvorin::cli {
namespace {

struct OptionInfo {
  char short_name;
  std::string_view long_name;
  bool takes_value;
};

constexpr OptionInfo kOptions[] = {
    {'k', "key", true},         {'i', "items", true},    {'T', "work-dir", true},
    {'S', "buffer-size", true}, {'v', "verbose", false}, {'h', "help", false},
    {'V', "version", false},
};

const OptionInfo* find_short(char name) {
  for (const auto& option : kOptions) {
    if (option.short_name == name) return &option;
  }
  return nullptr;
}

const OptionInfo* find_long(std::string_view name) {
  for (const auto& option : kOptions) {
    if (option.long_name == name) return &option;
  }
  return nullptr;
}

std::optional<int> parse_attribute(std::string_view text) {
  if (text.empty() || text == "c" || text == "character") return 0;
  if (text == "n" || text == "numeric") return 1;
  return std::nullopt;
}

std::optional<int> parse_order(std::string_view text) {
  if (text.empty() || text == "a" || text == "ascending") return 1;
  if (text == "d" || text == "descending") return -1;
  return std::nullopt;
}

// Splits "a:b:c" into at most three parts; false when there are more.
bool split_key_text(std::string_view text, std::string_view parts[3]) {
  for (int i = 0; i < 3; ++i) {
    const auto colon = text.find(':');
    parts[i] = text.substr(0, colon);
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
  return false;
}

// Applies one option; false with outcome.message set when refused.
bool apply_option(const OptionInfo& option, const std::string& value, ParseOutcome& outcome) {
  CliOptions& options = outcome.options;
  switch (option.short_name) {
    case 'k':
      return add_key(value, options.keys, outcome.message);
    case 'i':
      options.items_text = value;
      options.items_given = true;
      return true;
    case 'T':
      options.work_dir = value;
      return true;
    case 'S':
      if (parse_size(value, options.buffer_size) && options.buffer_size > 0) return true;
      outcome.message = "kelvorin-cli: invalid buffer size '" + value + "'";
      return false;
    case 'v':
      options.verbose = true;
      return true;
    case 'h':
      outcome.status = ParseStatus::kHelp;
      return true;
    case 'V':
      outcome.status = ParseStatus::kVersion;
      return true;
  }
  return false;
}

ParseOutcome fail(std::string message) {
  ParseOutcome outcome;
  outcome.status = ParseStatus::kError;
  outcome.message = std::move(message);
  return outcome;
}

}  // namespace

bool parse_size(const std::string& text, std::size_t& bytes) {
  std::uint64_t number = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [next, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || next == begin) return false;
  std::uint64_t scale = 1;
  const std::string_view suffix(next, static_cast<std::size_t>(end - next));
  if (suffix == "k" || suffix == "K") {
    scale = std::uint64_t{1} << 10;
  } else if (suffix == "m" || suffix == "M") {
    scale = std::uint64_t{1} << 20;
  } else if (suffix == "g" || suffix == "G") {
    scale = std::uint64_t{1} << 30;
  } else if (!suffix.empty()) {
    return false;
  }
  if (number > std::numeric_limits<std::size_t>::max() / scale) return false;
  bytes = static_cast<std::size_t>(number * scale);
  return true;
}

bool add_key(const std::string& key_text, KeyTable& keys, std::string& message) {
  std::string_view parts[3];
  if (!split_key_text(key_text, parts)) {
    message = "kelvorin-cli: invalid key '" + key_text + "'";
    return false;
  }
  int position = 0;
  const auto [next, error] =
      std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), position);
  if (error != std::errc() || next != parts[0].data() + parts[0].size() || parts[0].empty()) {
    message = std::string(messages::kBadKeyPosition) + std::string(parts[0]);
    return false;
  }
  const auto attribute = parse_attribute(parts[1]);
  const auto order = parse_order(parts[2]);
  if (!attribute || !order) {
    message = "kelvorin-cli: invalid key '" + key_text + "'";
    return false;
  }
  if (keys.keycount >= kMaxKeys) {
    message = messages::kTooManyKeys;
    return false;
  }
  for (int k = 0; k < keys.keycount; ++k) {
    if (keys.keyptr[k] == position - 1) {
      message = messages::kDuplicateKeyPosition;
      return false;
    }
  }
  const int slot = keys.keycount++;
  keys.keyptr[slot] = position - 1;
  keys.attr[slot] = *attribute;
  keys.order[slot] = *order;
  return true;
}

ParseOutcome parse_cli(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  outcome.options.keys.keycount = 0;  // the -k options define the keys
  bool any_key = false;
  std::vector<std::string> operands;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionInfo* option = nullptr;
    std::optional<std::string> value;
    if (arg[1] == '-') {
      const auto equals = arg.find('=');
      option = find_long(std::string_view(arg).substr(
          2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (equals != std::string::npos) value = arg.substr(equals + 1);
    } else {
      option = find_short(arg[1]);
      if (arg.size() > 2) value = arg.substr(2);
    }
    if (option == nullptr || (!option->takes_value && value)) {
      return fail("kelvorin-cli: unknown option '" + arg + "'");
    }
    if (option->takes_value && !value) {
      if (i + 1 >= args.size()) return fail("kelvorin-cli: option '" + arg + "' needs a value");
      value = args[++i];
    }
    if (option->short_name == 'k') any_key = true;
    if (!apply_option(*option, value.value_or(""), outcome)) return fail(outcome.message);
  }
  if (outcome.status != ParseStatus::kRun) return outcome;
  if (!any_key) outcome.options.keys = initial_key_table();
  if (operands.size() != 2) return fail("kelvorin-cli: expected INPUT and OUTPUT (see --help)");
  if (!outcome.options.items_given) return fail("kelvorin-cli: -i ITEMS is required (see --help)");
  outcome.options.input_path = operands[0];
  outcome.options.output_path = operands[1];
  return outcome;
}

std::string usage_text() {
  return "Usage: kelvorin-cli [-k POS[:ATTR[:ORDER]]]... -i ITEMS [-T DIR] [-S SIZE] [-v] INPUT "
         "OUTPUT\n"
         "Sort a comma-separated file by up to ten keys, then write one line per group of\n"
         "equal key texts: the key texts and the totals of the item columns.\n"
         "\n"
         "  -k, --key POS[:ATTR[:ORDER]]  a sort key, in key order (up to ten)\n"
         "                                POS: field position 1 to 100\n"
         "                                ATTR: c|character (default) or n|numeric\n"
         "                                ORDER: a|ascending (default) or d|descending\n"
         "                                without -k: one key, field 1, character, ascending\n"
         "  -i, --items \"POS POS ...\"     the item columns to total, blank-separated\n"
         "  -T, --work-dir DIR            where work files go (default: current directory)\n"
         "  -S, --buffer-size SIZE        memory for one sorted run, e.g. 64M or 2G\n"
         "  -v, --verbose                 show the sort's diagnostic lines on standard error\n"
         "  -h, --help                    show this help and exit\n"
         "  -V, --version                 show the version and exit\n"
         "\n"
         "Exit status: 0 done, 1 the sort or the compaction failed, 2 refused before sorting.\n";
}

}  // namespace kelvorin::cli
