#include "sort/sort_file.h"

#include <algorithm>
#include <cinttypes>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "records/console.h"
#include "records/reasons.h"
#include "records/text_file.h"
#include "records/text_split.h"
#include "sort/key_codec.h"
#include "sort/merge_cascade.h"
#include "sort/run_buffer.h"
#include "sort/work_files.h"

namespace kelvorin {
namespace {

// How often the read loop looks at the stop flag and reports progress.
constexpr std::int64_t kStopCheckInterval = 4096;
constexpr std::int64_t kProgressInterval = 65536;

std::size_t budget_of(const SortOptions& options) {
  return options.memory_budget != 0 ? options.memory_budget : default_memory_budget();
}

// One call of sort_file: the read loop, the spills and the two endings.
class ExternalSort {
 public:
  ExternalSort(const std::filesystem::path& input, const std::filesystem::path& sorted,
               const KeyTable& keys, SortCounts& counts, const SortOptions& options)
      : input_(input),
        sorted_(sorted),
        keys_(keys),
        counts_(counts),
        options_(options),
        console_(options.console != nullptr ? *options.console : null_console_),
        env_(options.env != nullptr ? *options.env : Env::real()),
        created_(options.created_files != nullptr ? *options.created_files : own_created_),
        codec_(keys),
        run_(budget_of(options), options.max_run_records) {}

  SortResult run() {
    TextReader reader(env_);
    if (!reader.open(input_)) {
      return {SortCode::kInputNotOpened, reasons::cannot_open(input_, reader.error())};
    }
    counts_ = SortCounts{};
    if (SortResult read = read_input(reader); !read.ok()) return fail(std::move(read));
    if (!reader.close()) {
      return fail({SortCode::kOtherFailure, reasons::cannot_read(input_, reader.error())});
    }
    counts_.total_records += run_.size();
    if (stopped()) return fail(interrupted());
    run_.sort(codec_);
    SortResult result = counts_.workfile_count == 0 ? finish_single_run() : finish_runs();
    return result.ok() ? result : fail(std::move(result));
  }

  // Cleans up after a failure: the work files this call wrote go; the input
  // and the sorted file are left alone.
  SortResult fail(SortResult result) {
    run_.clear();
    remove_work_files();
    return result;
  }

 private:
  SortResult read_input(TextReader& reader) {
    const int keycount = std::clamp(keys_.keycount, 0, kMaxKeys);
    std::string line;
    for (std::int64_t line_number = 1;; ++line_number) {
      const ReadStatus status = reader.read_line(line);
      if (status == ReadStatus::kEnd) break;
      if (status == ReadStatus::kError) {
        return {SortCode::kOtherFailure, reasons::cannot_read(input_, reader.error())};
      }
      if (line_number == 1 && options_.header_line != nullptr) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        *options_.header_line = std::move(line);
        continue;
      }
      strip_blanks(line);
      if (line.empty() || line.back() != '\n') line.push_back('\n');
      const int field_count = codec_.split(line);
      if (field_count < keycount) return too_short(line_number, field_count);
      if (SortResult stored = store(line, line_number); !stored.ok()) return stored;
      if (line_number % kStopCheckInterval == 0) {
        if (stopped()) return interrupted();
        if (options_.progress && line_number % kProgressInterval == 0) {
          options_.progress(line_number);
        }
      }
    }
    return {};
  }

  SortResult too_short(std::int64_t line_number, int field_count) {
    console_printf(console_, "ERROR RECORD %" PRId64 " TOO SHORT\n", line_number);
    console_printf(console_, "RECORD CONTAINS %d ITEMS\n", field_count);
    return {SortCode::kRecordTooShort,
            "ERROR RECORD " + std::to_string(line_number) + " TOO SHORT"};
  }

  // Adds the record to the run, spilling the run first when the record does
  // not fit in it any more or memory runs out.
  SortResult store(std::string_view record, std::int64_t line_number) {
    if (!run_.has_room(RunBuffer::cost(record.size(), codec_.encoded_size()))) {
      if (SortResult spilled = spill(); !spilled.ok()) return spilled;
    }
    bool spilled_for_memory = false;
    for (;;) {
      try {
        run_.add(record, codec_);
        return {};
      } catch (const std::bad_alloc&) {
        if (run_.empty()) {
          if (spilled_for_memory) console_printf(console_, "reallocation error\n");
          return {SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory) + " for record " +
                                               std::to_string(line_number)};
        }
      }
      if (SortResult spilled = spill(); !spilled.ok()) return spilled;
      spilled_for_memory = true;
    }
  }

  SortResult spill() {
    run_.sort(codec_);
    if (SortResult written = write_run_file(counts_.workfile_count, true); !written.ok()) {
      return written;
    }
    counts_.workfile_count += 1;
    counts_.total_records += run_.size();
    run_.clear();
    return {};
  }

  // Writes the run to SORTWORK.<n>; a spill names the file it cannot
  // create on the console, the last run of the input does not.
  SortResult write_run_file(std::int64_t n, bool spilling) {
    const std::filesystem::path path = run_file_path(options_.work_dir, n);
    console_printf(console_, "%s ", path.c_str());
    console_printf(console_, "%" PRId64 " RECORDS\n", run_.size());
    const bool is_input = env_.same_file(path, input_);
    TextWriter writer(env_);
    if (is_input || !writer.create(path)) {
      if (spilling) console_printf(console_, "Open error %s\n", path.c_str());
      return {SortCode::kWorkFileFailed,
              reasons::cannot_create(path, is_input ? reasons::kIsTheInput : writer.error())};
    }
    created_.add(path);
    work_files_.push_back(path);
    if (!run_.write_to(writer) || !writer.close()) {
      return {SortCode::kWorkFileFailed, reasons::cannot_write(path, writer.error())};
    }
    return {};
  }

  SortResult finish_single_run() {
    TextWriter writer(env_);
    if (!writer.create(sorted_)) {
      return {SortCode::kSortedFileFailed, reasons::cannot_create(sorted_, writer.error())};
    }
    if (!run_.write_to(writer) || !writer.close()) {
      return {SortCode::kSortedFileFailed, reasons::cannot_write(sorted_, writer.error())};
    }
    console_printf(console_, "\nRECORDS=%" PRId64 " ", run_.size());
    console_printf(console_, "No work file used \n");
    run_.clear();
    return {};
  }

  SortResult finish_runs() {
    const std::int64_t last = counts_.workfile_count;
    if (SortResult written = write_run_file(last, false); !written.ok()) return written;
    run_.clear();
    const CascadeFiles files{options_.work_dir, sorted_, input_, last};
    SortResult merged =
        merge_run_files(env_, files, keys_, console_, options_.stop, options_.merge_progress,
                        [this](const std::filesystem::path& path) {
                          created_.add(path);
                          work_files_.push_back(path);
                        });
    if (!merged.ok()) return merged;
    console_printf(console_, "\nRECORDS=%" PRId64 "\n\r", counts_.total_records);
    console_printf(console_, "%" PRId64 " WORKFILE USED\n\r", last);
    remove_work_files();
    return {};
  }

  // Removes exactly the work files this call created; a failed removal is
  // kept in the record as a warning for the user.
  void remove_work_files() {
    for (const std::filesystem::path& path : work_files_) created_.remove(env_, path);
    work_files_.clear();
  }

  static SortResult interrupted() {
    return {SortCode::kInterrupted, std::string(reasons::kSortInterrupted)};
  }

  bool stopped() const {
    return options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed);
  }

  const std::filesystem::path& input_;
  const std::filesystem::path& sorted_;
  const KeyTable& keys_;
  SortCounts& counts_;
  const SortOptions& options_;
  NullConsole null_console_;
  Console& console_;
  Env& env_;
  CreatedFiles own_created_;
  CreatedFiles& created_;
  KeyCodec codec_;
  RunBuffer run_;
  std::vector<std::filesystem::path> work_files_;
};

}  // namespace

SortResult sort_file(const std::filesystem::path& input_path,
                     const std::filesystem::path& sorted_path, const KeyTable& keys,
                     SortCounts& counts, const SortOptions& options) {
  ExternalSort sort(input_path, sorted_path, keys, counts, options);
  // The engine reports, never throws: whatever escapes becomes result 6.
  try {
    return sort.run();
  } catch (const std::bad_alloc&) {
    return sort.fail({SortCode::kOtherFailure, std::string(reasons::kNotEnoughMemory)});
  } catch (const std::exception& error) {
    return sort.fail({SortCode::kOtherFailure, error.what()});
  }
}

}  // namespace kelvorin
