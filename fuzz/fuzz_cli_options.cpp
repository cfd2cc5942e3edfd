// The command line: the input split at NUL bytes is the argument list after
// the program's name. The parser never crashes or throws; it refuses with a
// reason or hands over a well-formed key table (positions outside 1 to 100
// are the job's to refuse, with the same message as the window's).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "fuzz/fuzz_check.h"

namespace {

using kelvorin::fuzz::check;

std::vector<std::string> arguments(std::string_view text) {
  std::vector<std::string> args{"kelvorin-cli"};
  for (;;) {
    const std::size_t nul = text.find('\0');
    args.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    text.remove_prefix(nul + 1);
  }
}

// A key named by a header column has no position yet: the job finds it, and
// refuses two keys on one field then.
void check_key_table(const kelvorin::KeyTable& keys,
                     const std::array<std::string, kelvorin::kMaxKeys>& names) {
  check(keys.keycount >= 1 && keys.keycount <= kelvorin::kMaxKeys, "key count");
  for (int k = 0; k < keys.keycount; ++k) {
    const auto slot = static_cast<std::size_t>(k);
    check(keys.attr[slot] == kelvorin::KeyAttribute::kCharacter ||
              keys.attr[slot] == kelvorin::KeyAttribute::kNumeric,
          "key attribute");
    check(keys.order[slot] == kelvorin::KeyOrder::kAscending ||
              keys.order[slot] == kelvorin::KeyOrder::kDescending,
          "key order");
    check(kelvorin::key_part_valid(keys.part[slot]), "key part");
    for (int other = 0; other < k; ++other) {
      const auto before = static_cast<std::size_t>(other);
      if (names[before].empty() && names[slot].empty()) {
        check(keys.keyptr[before] != keys.keyptr[slot], "two keys on one field");
      } else if (!names[before].empty() && !names[slot].empty()) {
        check(names[before] != names[slot], "two keys on one name");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kelvorin::cli::ParseOutcome outcome = kelvorin::cli::parse_cli(arguments(text));
  switch (outcome.status) {
    case kelvorin::cli::ParseStatus::kError:
      check(!outcome.message.empty(), "a refusal without a reason");
      break;
    case kelvorin::cli::ParseStatus::kRun:
      check_key_table(outcome.options.job.keys, outcome.options.job.key_names);
      break;
    case kelvorin::cli::ParseStatus::kHelp:
    case kelvorin::cli::ParseStatus::kVersion:
      break;
  }
  return 0;
}
