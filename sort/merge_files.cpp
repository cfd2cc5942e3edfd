#include "sort/merge_files.h"

#include <cinttypes>
#include <cstdint>
#include <string_view>

#include "records/failure_reason.h"
#include "records/text_file.h"
#include "sort/key_codec.h"

namespace kelvorin {
namespace {

// One input of the merge: its reader and its pending record with the keys.
struct MergeInput {
  explicit MergeInput(const std::filesystem::path& file) : path(file) {}
  const std::filesystem::path& path;
  TextReader reader;
  std::string record;
  std::string keys;
  bool pending = false;
};

class TwoWayMerge {
 public:
  TwoWayMerge(const KeyTable& keys, TextWriter& writer, const std::filesystem::path& output,
              std::string& reason)
      : codec_(keys), writer_(writer), output_(output), reason_(reason) {}

  // Runs the comparison steps and the tail; kMergeOk or a failure result.
  int run(MergeInput& first, MergeInput& second, Console& console) {
    if (!advance(first) || !advance(second)) return kMergeReadFailed;
    while (first.pending && second.pending) {
      // A tie takes the first input's record: earlier runs' order is kept.
      MergeInput& next = codec_.compare(first.keys.data(), second.keys.data()) > 0 ? second : first;
      if (!write(next.record)) return kMergeWriteFailed;
      if (!advance(next)) return kMergeReadFailed;
    }
    MergeInput& ended = first.pending ? second : first;
    MergeInput& other = first.pending ? first : second;
    console_printf(console, "%s", ended.path.c_str());
    console_printf(console, " EOF\n");
    return tail(other);
  }

  std::int64_t count() const { return count_; }

 private:
  // Reads the input's next record, with its keys unless it is only copied
  // through (the tail); false only on a read error.
  bool advance(MergeInput& input, bool with_keys = true) {
    const ReadStatus status = input.reader.read_line(input.record);
    if (status == ReadStatus::kError) {
      reason_ = describe("read error on", input.path, input.reader.error());
      return false;
    }
    input.pending = status == ReadStatus::kLine;
    if (input.pending) {
      // A last line without a line feed gets one, so it is never glued to
      // the record written after it.
      if (input.record.back() != '\n') input.record.push_back('\n');
      if (!with_keys) return true;
      codec_.split(input.record);
      input.keys.resize(codec_.encoded_size());
      codec_.encode(input.keys.data());
    }
    return true;
  }

  bool write(std::string_view record) {
    ++count_;
    if (writer_.write(record)) return true;
    reason_ = describe("write error on", output_, writer_.error());
    return false;
  }

  int tail(MergeInput& input) {
    while (input.pending) {
      if (!write(input.record)) return kMergeWriteFailed;
      if (!advance(input, false)) return kMergeReadFailed;
    }
    return kMergeOk;
  }

  KeyCodec codec_;
  TextWriter& writer_;
  const std::filesystem::path& output_;
  std::string& reason_;
  std::int64_t count_ = 0;
};

int open_failed(Console& console, const char* line_format, std::string_view what,
                const std::filesystem::path& path, const std::string& error, std::string& reason) {
  console_printf(console, line_format, path.c_str());
  reason = describe(what, path, error);
  return kMergeOpenFailed;
}

}  // namespace

int merge_files(const std::filesystem::path& first, const std::filesystem::path& second,
                const std::filesystem::path& output, const KeyTable& keys, Console& console,
                std::string& reason) {
  static constexpr const char* kOpenError = "Merge open error %s\n";
  console_printf(console, "merge outfile=%s\n", output.c_str());
  MergeInput first_input(first);
  if (!first_input.reader.open(first)) {
    return open_failed(console, kOpenError, "cannot open", first, first_input.reader.error(),
                       reason);
  }
  MergeInput second_input(second);
  if (!second_input.reader.open(second)) {
    return open_failed(console, kOpenError, "cannot open", second, second_input.reader.error(),
                       reason);
  }
  TextWriter writer;
  if (!writer.create(output)) {
    return open_failed(console, kOpenError, "cannot create", output, writer.error(), reason);
  }
  TwoWayMerge merge(keys, writer, output, reason);
  const int result = merge.run(first_input, second_input, console);
  if (result != kMergeOk) return result;
  for (MergeInput* input : {&first_input, &second_input}) {
    if (!input->reader.close()) {
      reason = describe("read error on", input->path, input->reader.error());
      return kMergeReadFailed;
    }
  }
  if (!writer.close()) {
    reason = describe("write error on", output, writer.error());
    return kMergeWriteFailed;
  }
  console_printf(console, "merge=%" PRId64 "\n", merge.count());
  return kMergeOk;
}

int copy_file(const std::filesystem::path& source, const std::filesystem::path& destination,
              Console& console, std::string& reason) {
  static constexpr const char* kOpenError = "filecopy open error %s\n";
  TextReader reader;
  if (!reader.open(source)) {
    return open_failed(console, kOpenError, "cannot open", source, reader.error(), reason);
  }
  TextWriter writer;
  if (!writer.create(destination)) {
    return open_failed(console, kOpenError, "cannot create", destination, writer.error(), reason);
  }
  std::string line;
  for (;;) {
    const ReadStatus status = reader.read_line(line);
    if (status == ReadStatus::kEnd) break;
    if (status == ReadStatus::kError) {
      reason = describe("read error on", source, reader.error());
      return kMergeReadFailed;
    }
    if (!writer.write(line)) break;
  }
  if (!reader.close()) {
    reason = describe("read error on", source, reader.error());
    return kMergeReadFailed;
  }
  if (!writer.close()) {
    reason = describe("write error on", destination, writer.error());
    return kMergeWriteFailed;
  }
  return kMergeOk;
}

}  // namespace kelvorin
