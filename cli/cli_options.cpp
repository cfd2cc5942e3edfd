/*
 * Turns the command line into a job description, or into an outcome that asks for the help or
 * version text or carries an error message. parse_cli has CLI11 fill a RawArgs: values that need
 * no check here go straight into the job, the others stay as typed text. It then checks those one
 * after the other, from the keys to the operands, and the first refusal ends the parse with its
 * message. Keys go through add_key, which cuts off a character part, tells a name from a position
 * and fills the next slot of the key table. The help text comes from the same CLI11 app, built
 * afresh.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "job/column_names.h"
#include "job/key_rules.h"
#include "job/messages.h"
#include "records/text/shown_text.h"

namespace kelvorin::cli {
namespace {

constexpr std::string_view kProgram = "kelvorin-cli";

// What CLI11 fills: the options taken as they are straight into the job's
// description, the others as typed, checked after CLI11 has split them.
struct RawArgs {
  // Moved out as the result once all checks have passed; the strings below are dropped with this
  // struct.
  CliOptions options;
  std::vector<std::string> keys;
  std::string work_dir = ".";
  // This and threads are looked at only when their option was given, so the job's own defaults
  // stand otherwise. The delimiter and the encoding have their defaults here and pass the same
  // checks as typed ones.
  std::string buffer_size;
  std::string threads;
  std::string delimiter = ",";
  std::string encoding = "cp932";
  // Takes the third operand and later ones, so that parse_cli can count them and refuse the
  // command line.
  std::vector<std::string> extra_operands;
};

// The usage line first and "-k, --key" names, as help2man and the GNU tools
// have them.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string text = make_usage(app, name) + make_description(app) + "\n" +
                       make_groups(app, mode) + "\n" + make_footer(app);
    // CLI11 sets its groups apart with blank lines of its own.
    for (auto blank = text.find("\n\n\n"); blank != std::string::npos;
         blank = text.find("\n\n\n")) {
      text.erase(blank, 1);
    }
    return text;
  }
  std::string make_usage(const CLI::App*, std::string name) const override {
    return "Usage: " + name + " [OPTION]... INPUT OUTPUT\n";
  }
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
    if (is_positional) return option->get_name(true, false);
    std::string names;
    // CLI11 hands the names out without their dashes. Short ones come first, so k and key give
    // "-k, --key", and a flag without a short name gives just "--header".
    for (const std::string& name : option->get_snames())
      names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option->get_lnames()) {
      names += (names.empty() ? "--" : ", --") + name;
    }
    return names;
  }
};

constexpr std::string_view kDescription =
    "Sort a comma-separated file by up to ten keys, then write one line per group of\n"
    "equal key texts: the key texts and the totals of the item columns.\n"
    "An INPUT of - reads the standard input; an OUTPUT of - writes the standard\n"
    "output, and the summary line then goes to standard error. An INPUT\n"
    "compressed with gzip, zstd, xz or bzip2 (known by its first bytes, not its\n"
    "name) is read as its contents.\n";

// Some literals end right after a hex escape and go on in the next one. An escape takes in all the
// hex digits that follow it, so \xA5 directly before "1,000" would be read as \xA51 and then ","
// and so on. Keep these breaks when editing the text.
constexpr std::string_view kFooter =
    "Exit status: 0 done, 1 the sort or the compaction failed, 2 refused before\n"
    "sorting.\n"
    "\n"
    "Examples:\n"
    "  Totals of columns 3 and 4 per customer (field 1) and month (field 2,\n"
    "  numeric, newest first):\n"
    "    kelvorin-cli -k 1 -k 2:n:d -i \"3 4\" sales.csv totals.csv\n"
    "  In a pipeline:\n"
    "    zcat big.csv.gz | kelvorin-cli -k 1 -i 3 - - | head\n"
    "  Exact totals of column 3, its count, largest and mean per customer:\n"
    "    kelvorin-cli --exact -k 1 -i \"3 3:count 3:max 3:mean\" sales.csv totals.csv\n"
    "  Money as written (\"1,234\", \xC2\xA5"
    "1,000, \xE2\x96\xB2"
    "100, (50)), every item checked:\n"
    "    kelvorin-cli --amounts --strict -k 1 -i 3 sales.csv totals.csv\n"
    "Without --strict, item fields that are not wholly numbers count as their\n"
    "leading number or 0, and one warning on standard error says how many and\n"
    "where the first stands (file, line as an editor counts it, field).\n"
    "A UTF-8 byte order mark at the start of the input is no part of its first\n"
    "line; the output then starts with one.\n"
    "  A compressed export, read as it is:\n"
    "    kelvorin-cli -k 1 -i 3 sales.csv.zst totals.csv\n"
    "  Semicolon-separated, output too:\n"
    "    kelvorin-cli -t ';' -k 1 -i 3 sales.csv totals.csv\n"
    "  Tab-separated UTF-8:\n"
    "    kelvorin-cli -t TAB --encoding utf-8 -k 1 -i 3 sales.tsv totals.tsv\n"
    "  Columns by their names in the header line (a name of digits only is a\n"
    "  position; quote a name that holds a blank or a colon: -i '\"unit price\"'):\n"
    "    kelvorin-cli --header -k region -k month:n:d -i \"amount qty:max\" \\\n"
    "      sales.csv totals.csv\n"
    "A name the header lacks ends the job before sorting (exit 2) with the\n"
    "header's names: unknown column 'x'; the header has: a, b, c\n"
    "  Totals per month of a date like 2026/09/26 in field 1 (characters 1 to 7:\n"
    "  2026/09), and per year of the column named date (characters 1 to 4):\n"
    "    kelvorin-cli -k 1.1-7 -i 3 sales.csv totals.csv\n"
    "    kelvorin-cli --header -k date.1-4:n -i amount sales.csv totals.csv\n"
    "A key part counts characters of the --encoding (a double-byte character or\n"
    "a UTF-8 sequence is one, never cut), of the field's text as read (blanks\n"
    "removed, or with --rfc4180 quotes dropped), for character and numeric keys\n"
    "alike; the part groups, sorts and is written. A part past the field's end\n"
    "is the empty text; FROM after TO, 0 or more than 9999 is refused. Two keys\n"
    "on one field are refused, parts or not. A name that ends in a dot and\n"
    "digits is typed quoted: -k '\"No.1\"'.\n"
    "  A spreadsheet's CSV (\"Tokyo, Japan\" stays one field, quoted again in\n"
    "  the output):\n"
    "    kelvorin-cli --rfc4180 -k 1 -i 2 cities.csv totals.csv";

// The app keeps references to the members of raw and writes through them while parsing, so raw
// must outlive the app.
std::unique_ptr<CLI::App> make_app(RawArgs& raw) {
  auto app = std::make_unique<CLI::App>(std::string(kDescription), std::string(kProgram));
  app->formatter(std::make_shared<HelpFormatter>());
  app->get_formatter()->column_width(32);
  app->footer(std::string(kFooter));
  // Unknown options are then kept in remaining() instead of thrown as an error, and parse_cli has
  // to look there.
  app->allow_extras();  // unknown options get this program's own message
  // Options copy these defaults when they are added, so both lines must stand before the first
  // add_option. With this one, a repeated option such as -t counts as typed last.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Makes CLI11 throw for a flag with a contrary value: --exact=false ends as an unknown option
  // and does not switch the flag off.
  app->option_defaults()->disable_flag_override();

  // Replaces the last-one-wins default, since each -k adds a key and the order of the options is
  // the order of the keys.
  app->add_option("-k,--key", raw.keys,
                  "a sort key, in key order (up to ten);\n"
                  "POS: field position 1 to 100, or with --header\n"
                  "the column's name in the header line;\n"
                  ".FROM-TO: only characters FROM to TO of the\n"
                  "field (.FROM: to its end) are the key's text,\n"
                  "e.g. 1.1-7 (see below);\n"
                  "ATTR: c|character (default) or n|numeric;\n"
                  "ORDER: a|ascending (default) or d|descending;\n"
                  "without -k: field 1, character, ascending")
      ->option_text("POS[.FROM[-TO]][:ATTR[:ORDER]]")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Goes into the job as one unsplit text; this code checks only that the option was given.
  app->add_option("-i,--items", raw.options.job.items_text,
                  "the item columns, blank-separated (required);\n"
                  "POS:OP shows another figure than the sum:\n"
                  "sum, min, max, mean or count,\n"
                  "e.g. \"4 5:max 6:mean 4:count\";\n"
                  "with --header a POS may be a column's name,\n"
                  "and OP(name) heads such a column")
      ->option_text("\"POS[:OP] ...\"");
  app->add_option("-T,--work-dir", raw.work_dir, "where work files go (default: current directory)")
      ->option_text("DIR");
  app->add_option("-S,--buffer-size", raw.buffer_size,
                  "memory for one sorted run, e.g. 64M or 2G;\n"
                  "at least 1M: a smaller value is raised to 1M")
      ->option_text("SIZE");
  app->add_option("-j,--threads", raw.threads,
                  "threads (default, and 0: the processors this\n"
                  "process may run on, as taskset sets them);\n"
                  "1: each step after the other, the sorted\n"
                  "records through the file KELVORIN.WK")
      ->option_text("N");
  app->add_flag("--header", raw.options.job.header,
                "the first input line is a header, neither sorted\n"
                "nor totalled; the output starts with one line\n"
                "of its key fields and item fields");
  app->add_flag("--exact", raw.options.job.exact,
                "exact decimal totals (up to 24 integer digits and\n"
                "18 decimals), rounded half to even to six\n"
                "decimals; beyond that the job fails, e.g.\n"
                "3,000,000 x 19.99 = 59970000.000000");
  app->add_flag("--amounts", raw.options.job.amounts,
                "read items as money: \"1,234\", \xC2\xA5"
                "1,000, 1000\xE5\x86\x86,\n"
                "\xEF\xBC\x91\xEF\xBC\x92, \xE2\x96\xB2"
                "100, \xE2\x96\xB3"
                "100, (100), 100-\n"
                "(CP932 or UTF-8 bytes)");
  app->add_flag("--strict", raw.options.job.strict,
                "fail at the first input line whose item is not\n"
                "wholly a number or not finite, or that lacks a\n"
                "field the job reads, e.g. '12abc', '1e309' (an\n"
                "empty item counts 0); and at a Ctrl-Z byte\n"
                "before the input's last byte");
  app->add_option("-t,--delimiter", raw.delimiter,
                  "the field delimiter, one byte (default ,), also\n"
                  "of the output: ; | : or TAB (or '\\t') for a tab;\n"
                  "refused: a quote, CR, LF, and what is part of a\n"
                  "number (a digit, letter, sign or point; with\n"
                  "--amounts also ( ) $ \\ and bytes from 0x80 on),\n"
                  "and a blank unless --rfc4180 (blanks are removed)")
      ->option_text("C");
  app->add_flag("--rfc4180", raw.options.job.dialect.rfc4180,
                "fields as RFC 4180 has them: quoted fields with\n"
                "\"\" for a quote, delimiters and line breaks inside\n"
                "quotes, blanks kept; key texts that need it are\n"
                "written quoted");
  app->add_option("--encoding", raw.encoding,
                  "cp932 (default) or utf-8: with cp932 a delimiter\n"
                  "byte inside a double-byte character does not\n"
                  "cut it")
      ->option_text("ENC");
  app->add_flag("-v,--verbose", raw.options.verbose,
                "show the sort's diagnostic lines on standard\nerror");
  app->set_help_flag("-h,--help", "show this help and exit");
  app->set_version_flag("-V,--version", std::string(kProgram) + " " KELVORIN_VERSION,
                        "show the version and exit");
  // The empty group hides the three from the option list, as the usage line already names the
  // operands. CLI11 fills positionals in the order they are added, so EXTRA must come last. None
  // is marked as required, because parse_cli counts them and has its own message.
  app->add_option("INPUT", raw.options.job.input_path)->group("");
  app->add_option("OUTPUT", raw.options.job.output_path)->group("");
  app->add_option("EXTRA", raw.extra_operands)->group("");
  return app;
}

// An empty text means the default, so an order can be given without an attribute: "1::d" is a
// character key, descending. The spelling must match exactly; "N" is refused.
std::optional<KeyAttribute> parse_attribute(std::string_view text) {
  if (text.empty() || text == "c" || text == "character") return KeyAttribute::kCharacter;
  if (text == "n" || text == "numeric") return KeyAttribute::kNumeric;
  return std::nullopt;
}

std::optional<KeyOrder> parse_order(std::string_view text) {
  if (text.empty() || text == "a" || text == "ascending") return KeyOrder::kAscending;
  if (text == "d" || text == "descending") return KeyOrder::kDescending;
  return std::nullopt;
}

// Splits "a:b" into at most two parts; false when there are more.
bool split_key_options(std::string_view text, std::string_view parts[2]) {
  for (int i = 0; i < 2; ++i) {
    const auto colon = text.find(':');
    parts[i] = text.substr(0, colon);
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
  return false;
}

std::string quoted_message(std::string_view what, const std::string& text) {
  return std::string(kProgram) + ": " + std::string(what) + " " + quoted_data(text);
}

// CLI11 throws ArgumentMismatch for an option at the very end that needs a
// value, and for a flag given one (--verbose=yes); its text names neither as
// typed, so the arguments are looked at again for the one it means.
std::string mismatch_message(const std::vector<std::string>& args, const CLI::Error& error) {
  // Both lists repeat options that make_app adds and must be kept in step with it. If a valued
  // option were left out here, its value would be examined as if it were an option.
  static constexpr std::string_view kValued[] = {
      "-k", "--key",     "-i", "--items",     "-T",        "--work-dir", "-S", "--buffer-size",
      "-j", "--threads", "-t", "--delimiter", "--encoding"};
  static constexpr std::string_view kFlags[] = {"--header",  "--exact",   "--amounts", "--strict",
                                                "--rfc4180", "--verbose", "--help",    "--version"};
  // Starts at 1 because args[0] is the program's name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued)) {
      if (i + 1 == args.size()) return quoted_message("option", arg) + " needs a value";
      // Steps over the option's value, so that a value which looks like a flag, as in -T
      // --header=x, is not blamed.
      ++i;
      continue;
    }
    // Without an "=" find gives npos and the name is the whole argument, so equal sizes mean that
    // no value was attached. For --verbose=yes the sizes are 9 and 13.
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    if (name.size() != arg.size() &&
        std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags)) {
      return quoted_message("unknown option", arg);
    }
  }
  // Reached for other parse errors as well, since parse_cli sends them all here; CLI11's own text
  // then has to do.
  return std::string(kProgram) + ": " + error.what();
}

ParseOutcome fail(std::string message) {
  ParseOutcome outcome;
  outcome.status = ParseStatus::kError;
  outcome.message = std::move(message);
  return outcome;
}

// from_chars takes neither a sign nor leading blanks for an unsigned type and reports an overflow,
// and next == end refuses trailing characters such as "4x". 0 passes. A number above
// kMaxJobThreads is already stored when this returns false, which does no harm as parse_cli then
// drops the job.
bool parse_threads(const std::string& text, std::size_t& threads) {
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, threads);
  return error == std::errc() && next == end && !text.empty() && threads <= kMaxJobThreads;
}

// A key as typed with its ".FROM[-TO]" cut out: the last dot outside quotes
// before the first colon outside quotes, when only digits and dashes follow
// it up to that colon. A name that ends so is typed quoted: "\"No.1\"".
struct TypedKey {
  std::string text;  // the key without its part
  std::string part;  // after the dot; empty: no part
  bool has_part = false;
};

// "date.1-4:n" has its dot at 4 and its colon at 8, which gives the text "date:n" and the part
// "1-4". Unquoted, "No.1" would become the column "No" with the part "1".
TypedKey cut_key_part(std::string_view text) {
  bool quoting = false;
  std::size_t end = text.size();  // of the column
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoting = !quoting;
    } else if (!quoting && text[i] == ':') {
      end = i;
      break;
    } else if (!quoting && text[i] == '.') {
      // A later dot replaces an earlier one, so "v1.2.3-4" is the column "v1.2" with the part
      // "3-4".
      dot = i;
    }
  }
  const auto part_character = [](char c) { return (c >= '0' && c <= '9') || c == '-'; };
  // all_of is true for an empty range, so a dot right before the colon or the end needs its own
  // test; "No.:n" keeps its dot as part of the name. Only the characters are looked at here: "-"
  // or "1-2-3" is cut off as a part too, and parse_key_part has to judge it.
  if (dot == std::string_view::npos || dot + 1 == end ||
      !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot + 1),
                   text.begin() + static_cast<std::ptrdiff_t>(end), part_character)) {
    return {std::string(text), {}, false};
  }
  return {std::string(text.substr(0, dot)) + std::string(text.substr(end)),
          std::string(text.substr(dot + 1, end - dot - 1)), true};
}

}  // namespace

// Reads a whole number with at most one letter for a binary unit: "64M" is 64 x 1048576 =
// 67108864, while "64MB" is refused. On false, bytes is left as it was. 0 is a valid size here;
// parse_cli refuses it.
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
  // Compared by division, because the product itself could wrap around. With a 64-bit size_t the
  // largest size in G is 17179869183G; one more would be 2 to the power of 64.
  if (number > std::numeric_limits<std::size_t>::max() / scale) return false;
  bytes = static_cast<std::size_t>(number * scale);
  return true;
}

// Adds one key as typed, such as "month.1-2:n:d", behind those already in the table. All checks
// come before the first write to keys and names, so a refused key leaves no half-filled slot, only
// a message. Whether --header was given is not known here, so a name is taken either way.
bool add_key(const std::string& key_text, KeyTable& keys, std::array<std::string, kMaxKeys>& names,
             std::string& message) {
  // The part is cut out first, so that the column and its attributes are split as if it had never
  // been typed.
  const TypedKey typed_key = cut_key_part(key_text);
  KeyPart part;
  if (typed_key.has_part) {
    if (const std::string refusal = parse_key_part(typed_key.part, part); !refusal.empty()) {
      message = quoted_message("invalid key part", key_text) + ": " + refusal;
      return false;
    }
  }
  const ColumnText key = split_column_text(typed_key.text);
  std::string_view parts[2];
  if (!split_key_options(key.rest, parts)) {
    message = quoted_message("invalid key", key_text);
    return false;
  }
  // An empty column is not a name: it goes on to column_position and is judged there as a
  // position.
  const bool named = !key.column.empty() && !is_position_text(key.column);
  int position = 0;
  if (!named) {
    // Out of range is refused here, as typed, before any arithmetic on it.
    const std::optional<int> typed = column_position(key.column);
    if (!typed) {
      message = std::string(messages::kBadKeyPosition) + key.column;
      return false;
    }
    position = *typed;
  }
  const auto attribute = parse_attribute(parts[0]);
  const auto order = parse_order(parts[1]);
  if (!attribute || !order) {
    message = quoted_message("invalid key", key_text);
    return false;
  }
  // The count comes first and the column is looked at only if there is room, so the slot below is
  // used only after both have passed.
  std::optional<KeyRefusal> refusal = added_key_refusal(keys.keycount);
  if (!refusal) {
    // An empty name tells the check that the key goes by its position; a named key passes position
    // 0 instead.
    refusal = key_column_refusal(keys, names, keys.keycount, position,
                                 named ? std::string_view(key.column) : std::string_view());
  }
  if (refusal) {
    message = refusal->text;
    return false;
  }
  const auto slot = static_cast<std::size_t>(keys.keycount++);
  // Written for a position too, as an empty name is what marks the key as one.
  names[slot] = named ? key.column : std::string();
  // Positions count from 1 and keyptr from 0, so position 3 is stored as 2. A named key also
  // stores 0, the same as position 1; code that reads keyptr must look at names first.
  keys.keyptr[slot] = named ? 0 : position - 1;
  keys.attr[slot] = *attribute;
  keys.order[slot] = *order;
  keys.part[slot] = part;
  return true;
}

ParseOutcome parse_cli(const std::vector<std::string>& args) {
  RawArgs raw;
  const auto app = make_app(raw);
  try {
    // CLI11 takes a vector of arguments last one first and without the program's name:
    // {"kelvorin-cli", "-k", "1"} is passed as {"1", "-k"}. With no arguments at all there is no
    // name to drop, and rend() - 1 would lie before rbegin().
    app->parse(std::vector<std::string>(args.rbegin(), args.rend() - (args.empty() ? 0 : 1)));
  } catch (const CLI::CallForHelp&) {
    return {ParseStatus::kHelp, {}, {}};
  } catch (const CLI::CallForVersion&) {
    return {ParseStatus::kVersion, {}, {}};
  } catch (const CLI::ParseError& error) {
    return fail(mismatch_message(args, error));
  }
  for (const std::string& extra : app->remaining()) {
    // Plain operands have gone to the positionals, so what is left over is reported as an option;
    // a "--" that only ends the options is let through.
    if (extra != "--") return fail(quoted_message("unknown option", extra));
  }

  JobDescription& job = raw.options.job;
  std::string message;
  // Without this the first -k would be added behind the default key. When no -k is given the
  // default key stays.
  if (!raw.keys.empty()) job.keys.keycount = 0;  // the -k options define the keys
  for (const std::string& key : raw.keys) {
    if (!add_key(key, job.keys, job.key_names, message)) return fail(std::move(message));
  }
  if (app->count("-S") > 0) {
    // parse_size runs first and fills memory_budget, which the test for 0 then reads.
    if (!parse_size(raw.buffer_size, job.memory_budget) || job.memory_budget == 0) {
      return fail(quoted_message("invalid buffer size", raw.buffer_size));
    }
  }
  if (app->count("-j") > 0 && !parse_threads(raw.threads, job.threads)) {
    return fail(quoted_message("invalid thread count", raw.threads));
  }
  if (!delimiter_from_text(raw.delimiter, job.dialect.delimiter)) {
    return fail(quoted_message("invalid delimiter", raw.delimiter) +
                ": one byte, or TAB for a tab");
  }
  // Which delimiters are allowed depends on --rfc4180 and --amounts. CLI11 has set both by now, so
  // it does not matter whether they were typed before or after -t.
  if (const std::string refusal = delimiter_refusal(job.dialect, job.amounts); !refusal.empty()) {
    return fail(quoted_message("invalid delimiter", raw.delimiter) + ": " + refusal);
  }
  if (raw.encoding == "cp932") {
    job.dialect.encoding = TextEncoding::kCp932;
  } else if (raw.encoding == "utf-8") {
    job.dialect.encoding = TextEncoding::kUtf8;
  } else {
    return fail(quoted_message("invalid encoding", raw.encoding) + ": cp932 or utf-8");
  }
  // INPUT and OUTPUT count at most one each, so "a b c" gives 1 + 1 + 1 = 3 and is refused just as
  // a lone "a" is.
  const std::size_t operands =
      app->count("INPUT") + app->count("OUTPUT") + raw.extra_operands.size();
  if (operands != 2)
    return fail(std::string(kProgram) + ": expected INPUT and OUTPUT (see --help)");
  if (app->count("-i") == 0) {
    return fail(std::string(kProgram) + ": -i ITEMS is required (see --help)");
  }
  job.work_dir = raw.work_dir;
  // job refers to a member of raw.options, so it has to be complete before this move and must not
  // be used after it.
  return {ParseStatus::kRun, std::move(raw.options), {}};
}

// The kHelp outcome carries no text, so the help is made here from a new app over a RawArgs that
// nothing is parsed into.
std::string usage_text() {
  RawArgs raw;
  return make_app(raw)->help();
}

}  // namespace kelvorin::cli
