// Throughput of sort_file on generated inputs of one and five million records
// with several mixed keys, once with the default memory budget and once with a
// small one that makes the sort spill and merge. Not part of the tests.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "records/files/text_file.h"
#include "records/keys/key_table.h"
#include "sort/sort_file.h"

namespace kelvorin {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Customer code, region, quantity, amount, a free text: keys are the region
// (character, ascending), the amount (numeric, descending) and the code.
KeyTable bench_keys() {
  // The positions in keyptr count from 0: in a generated line the code is field 0, the region
  // field 1 and the amount field 3. The n-th entries of keyptr, attr and order describe the same
  // key, and keycount has to match the number of entries filled in.
  KeyTable keys = initial_key_table();
  keys.keycount = 3;
  keys.keyptr = {1, 3, 0};
  keys.attr = {KeyAttribute::kCharacter, KeyAttribute::kNumeric, KeyAttribute::kCharacter};
  keys.order = {KeyOrder::kAscending, KeyOrder::kDescending, KeyOrder::kAscending};
  return keys;
}

bool generate_input(const std::filesystem::path& path, std::int64_t records) {
  // Seeding with the record count gives an input of one size the same contents in every run, so
  // timings of different runs compare.
  std::mt19937_64 random(static_cast<std::uint64_t>(records));
  TextWriter writer(Env::real());
  if (!writer.create(path)) return false;
  char line[128];
  for (std::int64_t i = 0; i < records; ++i) {
    // One draw feeds all the random columns through shifts and remainders. Five million records
    // over 40 regions leave about 125,000 in each, so the amount decides most comparisons and the
    // code only those with equal amounts.
    const std::uint64_t r = random();
    const int length = std::snprintf(
        line, sizeof line, "C%07u,REGION-%02u,%u,%u.%02u,item %u\n",
        static_cast<unsigned>(r % 9'000'000), static_cast<unsigned>((r >> 24) % 40),
        static_cast<unsigned>((r >> 30) % 1000), static_cast<unsigned>((r >> 40) % 100'000),
        static_cast<unsigned>((r >> 12) % 100), static_cast<unsigned>(i));
    if (!writer.write(std::string_view(line, static_cast<std::size_t>(length)))) return false;
  }
  return writer.close();
}

// Reads the sorted file back: the right number of records, each in order.
bool sorted_file_is_right(const std::filesystem::path& path, const KeyTable& keys,
                          std::int64_t expected_records) {
  TextReader reader(Env::real());
  if (!reader.open(path)) return false;
  std::string previous;
  std::string line;
  std::int64_t count = 0;
  // Any status but kLine ends the loop, a failed read as well as the end of the file; a read that
  // fails midway leaves count below expected_records.
  for (ReadStatus status; (status = reader.read_line(line)) == ReadStatus::kLine; ++count) {
    // Records with equal keys may follow each other, so only a result above 0 is an error. The
    // first record has no predecessor to compare with.
    if (count > 0 && compare_records(keys, previous, line) > 0) return false;
    previous.swap(line);
  }
  return count == expected_records && reader.close();
}

class BenchDir {
 public:
  BenchDir() {
    // mkdtemp writes the final name over the X's, so it needs a string it may change. When it
    // fails, path_ stays empty, which main tests before using the directory.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvorin-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void run_sort(benchmark::State& state, const std::filesystem::path& dir, std::int64_t records,
              std::size_t memory_budget) {
  const std::filesystem::path input = dir / ("input-" + std::to_string(records));
  // Variants with the same record count share one input file. It is made outside the timed loop,
  // so its cost is not measured.
  if (!std::filesystem::exists(input) && !generate_input(input, records)) {
    state.SkipWithError("cannot generate the input");
    return;
  }
  const KeyTable keys = bench_keys();
  SortOptions options;
  options.work_dir = dir;
  options.memory_budget = memory_budget;
  SortCounts counts;
  for (auto _ : state) {
    const SortResult result = sort_file(input, dir / "sorted", keys, counts, options);
    if (!result.ok()) {
      state.SkipWithError(result.reason.c_str());
      return;
    }
  }
  state.counters["records"] = benchmark::Counter(
      static_cast<double>(records * static_cast<std::int64_t>(state.iterations())),
      benchmark::Counter::kIsRate);
  // A sort that needed no work file shows as 1 run.
  state.counters["runs"] = static_cast<double>(counts.workfile_count + 1);
  if (!sorted_file_is_right(dir / "sorted", keys, records)) {
    state.SkipWithError("the sorted file is wrong");
  }
}

}  // namespace
}  // namespace kelvorin

int main(int argc, char** argv) {
  using kelvorin::kMiB;
  kelvorin::BenchDir dir;
  if (dir.path().empty()) {
    std::fprintf(stderr, "sort_bench: cannot create a temporary directory\n");
    return 1;
  }
  struct Variant {
    const char* name;
    std::int64_t records;
    std::size_t memory_budget;  // 0: the default budget
  };
  const Variant variants[] = {{"sort/1M", 1'000'000, 0},
                              {"sort/5M", 5'000'000, 0},
                              {"sort_bounded_64MiB/1M", 1'000'000, 64 * kMiB},
                              {"sort_bounded_64MiB/5M", 5'000'000, 64 * kMiB}};
  for (const Variant& v : variants) {
    // The lambda runs only after this loop has ended, so it copies v; dir lives until main returns
    // and can be held by reference.
    benchmark::RegisterBenchmark(v.name,
                                 [&dir, v](benchmark::State& state) {
                                   kelvorin::run_sort(state, dir.path(), v.records,
                                                      v.memory_budget);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
