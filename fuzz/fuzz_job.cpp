// A whole job on a small input, checked against a plain reference: records
// cut at line feeds (carriage returns dropped, nothing after the first Ctrl-Z),
// blanks stripped, sorted with compare_records, grouped by key text, summed
// with numeric_value and printed with format_total.
//
// The reference sorts the whole input stably, while the job puts equal keys
// of a later run first, so where that order could change the output
// (numerically equal keys with different texts, or totals whose rounding
// depends on the order of addition) only the outcome is checked, not the bytes.
//
// Input: one byte for the key count (1 to 3), one per key (bits 0-2 field 1
// to 8, bit 3 numeric, bit 4 descending, bits 5-7 a part: none, or 1-, 1-2,
// 2-, 2-3, 3-, 3-4, 4-), one for the item count (1 or 2),
// one per item (field 1 to 8), one for the records per run (1 to 4), then
// the input file.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "compaction/number_text.h"
#include "fuzz/fuzz_check.h"
#include "job/job.h"
#include "records/files/stream_decoder.h"
#include "records/keys/key_table.h"
#include "records/numbers/numeric_value.h"
#include "records/text/text_split.h"

namespace {

namespace fs = std::filesystem;
using kelvorin::fuzz::check;

constexpr std::string_view kOldOutput = "the old output\r\n";

struct Setup {
  kelvorin::KeyTable keys = kelvorin::initial_key_table();
  std::vector<int> items;  // 1-based positions
  std::int64_t run_records = 1;
  std::string_view input;
};

std::optional<Setup> read_setup(std::string_view data) {
  Setup setup;
  std::size_t pos = 0;
  auto next = [&]() -> std::optional<unsigned> {
    if (pos >= data.size()) return std::nullopt;
    return static_cast<unsigned char>(data[pos++]);
  };
  const auto key_count = next();
  if (!key_count) return std::nullopt;
  setup.keys.keycount = 1 + static_cast<int>(*key_count % 3);
  for (std::size_t k = 0; k < static_cast<std::size_t>(setup.keys.keycount); ++k) {
    const auto key = next();
    if (!key) return std::nullopt;
    setup.keys.keyptr[k] = static_cast<int>(*key & 7U);
    setup.keys.attr[k] = ((*key >> 3) & 1U) != 0 ? kelvorin::KeyAttribute::kNumeric
                                                 : kelvorin::KeyAttribute::kCharacter;
    setup.keys.order[k] =
        (*key & 16U) != 0 ? kelvorin::KeyOrder::kDescending : kelvorin::KeyOrder::kAscending;
    if (const int part = static_cast<int>(*key >> 5); part != 0) {
      const int from = (part + 1) / 2;
      setup.keys.part[k] = {from, part % 2 == 1 ? 0 : from + 1};
    }
  }
  const auto item_count = next();
  if (!item_count) return std::nullopt;
  for (unsigned i = 0; i < 1 + *item_count % 2; ++i) {
    const auto item = next();
    if (!item) return std::nullopt;
    setup.items.push_back(1 + static_cast<int>(*item & 7U));
  }
  const auto run_records = next();
  if (!run_records) return std::nullopt;
  setup.run_records = 1 + *run_records % 4;
  setup.input = data.substr(pos);
  return setup;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether the input as read (carriage returns dropped, up to a Ctrl-Z)
// begins with a byte order mark.
bool has_byte_order_mark(std::string_view input) {
  std::string start;
  for (const char c : input.substr(0, input.find('\x1A'))) {
    if (c != '\r') start.push_back(c);
    if (start.size() == kByteOrderMark.size()) break;
  }
  return start == kByteOrderMark;
}

// The records as the sort stores them.
std::vector<std::string> reference_records(std::string_view input) {
  input = input.substr(0, input.find('\x1A'));
  std::string text;
  std::copy_if(input.begin(), input.end(), std::back_inserter(text),
               [](char c) { return c != '\r'; });
  // A byte order mark at the very start is the file's, not the first record's.
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  std::vector<std::string> records;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string::npos ? text.size() : lf;
    std::string record = text.substr(begin, end - begin);
    kelvorin::strip_blanks(record);
    records.push_back(record + '\n');
    begin = end + 1;
  }
  return records;
}

struct Fields {
  std::vector<std::string> texts;
  std::string_view at(int position) const {
    return position <= static_cast<int>(texts.size())
               ? std::string_view(texts[static_cast<std::size_t>(position) - 1])
               : std::string_view();
  }
  // Key k's text: its part of its field, in CP932 characters as the job reads them.
  std::string_view key(const kelvorin::KeyTable& keys, int k) const {
    const auto slot = static_cast<std::size_t>(k);
    return kelvorin::key_part_of(at(keys.keyptr[slot] + 1), keys.part[slot],
                                 kelvorin::TextEncoding::kCp932);
  }
};

Fields fields_of(std::string_view record) {
  Fields fields;
  kelvorin::split_csv_fields(kelvorin::kMaxFieldPosition, record, fields.texts);
  return fields;
}

// True when every order of adding the values gives the same bits: all finite,
// all multiples of one power of two 2^q, and their magnitudes summing to well
// below 2^(53+q), so every partial sum is exact.
bool sum_is_exact_in_any_order(const std::vector<double>& values) {
  int q = 2000;
  double magnitudes = 0;
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
    magnitudes += std::fabs(v);
    if (v == 0) continue;
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(v), &exponent);
    const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    q = std::min(q, exponent - 53 + std::countr_zero(bits));
  }
  if (q == 2000) return true;  // zeros only: -0 exactly when all are -0
  return magnitudes < 1e300 && magnitudes < std::ldexp(1.0, std::min(52 + q, 1000));
}

// kDecoded: the input starts as a compressed stream does, so the job reads
// what it decodes (mostly a damaged stream); only the clean-up is checked.
enum class Expect { kOutput, kFailure, kSomeOutcome, kDecoded };

struct Reference {
  Expect expect = Expect::kOutput;
  std::string output;
  std::int64_t records = 0;
  std::int64_t groups = 0;
};

// Adds the group's values in order as the compaction does; false on an
// overflow or infinities of opposite sign.
bool add_in_order(const std::vector<double>& values, double& total) {
  total = values.front();
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double v = values[i];
    if (std::isinf(total) && std::isinf(v) && std::signbit(total) != std::signbit(v)) return false;
    const double sum = total + v;
    if (std::isfinite(total) && std::isfinite(v) && !std::isfinite(sum)) return false;
    total = sum;
  }
  return true;
}

Reference reference_job(const Setup& setup) {
  Reference ref;
  if (kelvorin::compression_of(setup.input.substr(0, kelvorin::kCompressionMagicSize)) !=
      kelvorin::Compression::kNone) {
    ref.expect = Expect::kDecoded;
    return ref;
  }
  std::vector<std::string> records = reference_records(setup.input);
  if (has_byte_order_mark(setup.input)) ref.output = std::string(kByteOrderMark);
  ref.records = static_cast<std::int64_t>(records.size());
  const int needed = setup.keys.keycount + static_cast<int>(setup.items.size());
  for (const std::string& record : records) {
    if (static_cast<int>(fields_of(record).texts.size()) < needed) {
      ref.expect = Expect::kFailure;
      return ref;
    }
  }
  std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
    return kelvorin::compare_records(setup.keys, a, b) < 0;
  });
  for (std::size_t begin = 0; begin < records.size();) {
    std::size_t end = begin + 1;
    while (end < records.size() &&
           kelvorin::compare_records(setup.keys, records[begin], records[end]) == 0) {
      ++end;
    }
    const Fields first = fields_of(records[begin]);
    bool same_texts = true;
    bool identical = true;
    std::vector<std::vector<double>> values(setup.items.size());
    for (std::size_t r = begin; r < end; ++r) {
      const Fields fields = fields_of(records[r]);
      identical = identical && records[r] == records[begin];
      for (int k = 0; k < setup.keys.keycount; ++k) {
        same_texts = same_texts && fields.key(setup.keys, k) == first.key(setup.keys, k);
      }
      for (std::size_t i = 0; i < setup.items.size(); ++i) {
        values[i].push_back(kelvorin::numeric_value(fields.at(setup.items[i])));
      }
    }
    if (!same_texts) {
      ref.expect = Expect::kSomeOutcome;
      return ref;
    }
    std::string line;
    for (int k = 0; k < setup.keys.keycount; ++k) {
      line.append(first.key(setup.keys, k));
      line.push_back(',');
    }
    for (std::size_t i = 0; i < setup.items.size(); ++i) {
      if (!identical && !sum_is_exact_in_any_order(values[i])) {
        ref.expect = Expect::kSomeOutcome;
        return ref;
      }
      double total = 0;
      if (!add_in_order(values[i], total)) {
        ref.expect = Expect::kFailure;
        return ref;
      }
      if (i > 0) line.push_back(',');
      line.append(kelvorin::format_total(total));
    }
    ref.output += line + "\r\n";
    ++ref.groups;
    begin = end;
  }
  return ref;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  check(static_cast<bool>(in), "cannot read a file of the fuzz directory");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(out.good(), "cannot write a file of the fuzz directory");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory per input, removed afterwards (libFuzzer may end the
// process without running exit handlers), in memory where there is one.
class FuzzDir {
 public:
  FuzzDir() {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "kelvorin-fuzz-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "cannot create the fuzz directory");
    path_ = pattern;
    fs::create_directory(path_ / "work");
  }
  ~FuzzDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  FuzzDir(const FuzzDir&) = delete;
  FuzzDir& operator=(const FuzzDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string item_text(const std::vector<int>& items) {
  std::string text;
  for (const int item : items) text += std::to_string(item) + " ";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto setup = read_setup(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!setup) return 0;
  const FuzzDir fuzz_dir;
  const fs::path& dir = fuzz_dir.path();
  const fs::path work = dir / "work";
  write_file(dir / "in.csv", setup->input);
  write_file(dir / "out.csv", kOldOutput);

  kelvorin::JobRequest request;
  request.input_path = (dir / "in.csv").string();
  request.output_path = (dir / "out.csv").string();
  request.items_text = item_text(setup->items);
  request.keys = setup->keys;
  request.work_dir = work;
  request.max_run_records = setup->run_records;
  request.memory_budget = kelvorin::kMinMemoryBudget;  // the least, so that a job is quick
  // Every flow of a job: one step after the other, streamed on two threads,
  // and on eight, where chunks, pieces and merge ranges run on the pool; and
  // on four with the default budget and runs, where an input whose keys
  // repeat is grouped as it is read.
  constexpr std::size_t kThreads[] = {1, 2, 8, 4};
  request.threads = kThreads[size % 4];
  if (request.threads == 4) {
    request.max_run_records = kelvorin::kMaxRunRecords;
    request.memory_budget = 0;
  }
  const kelvorin::JobOutcome outcome = kelvorin::run_job(request);
  const Reference ref = reference_job(*setup);

  check(read_file(dir / "in.csv") == setup->input, "the input changed");
  check(names_in(dir) == std::vector<std::string>{"in.csv", "out.csv", "work"},
        "files left beside the output");
  const std::vector<std::string> work_names = names_in(work);
  if (outcome.status == kelvorin::JobStatus::kDone) {
    check(ref.expect != Expect::kFailure, "a job that must fail succeeded");
    check(work_names.empty(), "work files left after success");
    check(ref.expect == Expect::kDecoded || outcome.inrec == ref.records, "inrec");
    if (ref.expect == Expect::kOutput) {
      check(read_file(dir / "out.csv") == ref.output, "output differs from the reference");
      check(outcome.outrec == ref.groups, "outrec");
    }
  } else {
    check(outcome.status == kelvorin::JobStatus::kFailed, "neither done nor failed");
    check(ref.expect != Expect::kOutput, "a job that must succeed failed");
    check(!outcome.reason.empty(), "a failure without a reason");
    if (ref.expect == Expect::kSomeOutcome) {
      // Only the order of additions is open, so only a total may fail.
      const bool total_failed =
          !outcome.events.empty() &&
          outcome.events.back().kind == kelvorin::JobEventKind::kCompactionFailed &&
          (outcome.events.back().compact_code == kelvorin::CompactCode::kOverflow ||
           outcome.events.back().compact_code == kelvorin::CompactCode::kInvalidOperation);
      check(total_failed, "a failure other than a total's");
    }
    check(read_file(dir / "out.csv") == kOldOutput, "a failed job changed the old output");
    // Only the intermediate file, kept for a look in the job's own folder.
    check(work_names.empty() ||
              (work_names.size() == 1 && work_names[0].starts_with(".kelvorin-") &&
               names_in(work / work_names[0]) ==
                   std::vector<std::string>{std::string(kelvorin::kIntermediateFileName)}),
          "work files left after a failure");
  }
  return 0;
}
