#include "sort/merge_files.h"

#include <cinttypes>
#include <cstdint>
#include <string_view>

#include "records/reasons.h"
#include "records/text_file.h"
#include "sort/key_codec.h"

namespace kelvorin {
namespace {

// One input of the merge: its reader and its pending record with the keys.
struct MergeInput {
  MergeInput(Env& env, const std::filesystem::path& file) : path(file), reader(env) {}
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

  // Runs the comparison steps and the tail; MergeCode::kOk or a failure result.
  MergeCode run(MergeInput& first, MergeInput& second, Console& console) {
    if (!advance(first) || !advance(second)) return MergeCode::kReadFailed;
    while (first.pending && second.pending) {
      // A tie takes the first input's record: earlier runs' order is kept.
      MergeInput& next = codec_.compare(first.keys.data(), second.keys.data()) > 0 ? second : first;
      if (!write(next.record)) return MergeCode::kWriteFailed;
      if (!advance(next)) return MergeCode::kReadFailed;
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
      reason_ = reasons::cannot_read(input.path, input.reader.error());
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
    reason_ = reasons::cannot_write(output_, writer_.error());
    return false;
  }

  MergeCode tail(MergeInput& input) {
    while (input.pending) {
      if (!write(input.record)) return MergeCode::kWriteFailed;
      if (!advance(input, false)) return MergeCode::kReadFailed;
    }
    return MergeCode::kOk;
  }

  KeyCodec codec_;
  TextWriter& writer_;
  const std::filesystem::path& output_;
  std::string& reason_;
  std::int64_t count_ = 0;
};

MergeCode open_failed(Console& console, const char* line_format, std::string_view verb,
                      const std::filesystem::path& path, const std::string& error,
                      std::string& reason) {
  console_printf(console, line_format, path.c_str());
  reason = reasons::file_failure(verb, path, error);
  return MergeCode::kOpenFailed;
}

}  // namespace

MergeCode merge_files(Env& env, const std::filesystem::path& first,
                      const std::filesystem::path& second, const std::filesystem::path& output,
                      const KeyTable& keys, Console& console, std::string& reason) {
  static constexpr const char* kOpenError = "Merge open error %s\n";
  console_printf(console, "merge outfile=%s\n", output.c_str());
  MergeInput first_input(env, first);
  if (!first_input.reader.open(first)) {
    return open_failed(console, kOpenError, "open", first, first_input.reader.error(), reason);
  }
  MergeInput second_input(env, second);
  if (!second_input.reader.open(second)) {
    return open_failed(console, kOpenError, "open", second, second_input.reader.error(), reason);
  }
  TextWriter writer(env);
  if (!writer.create(output)) {
    return open_failed(console, kOpenError, "create", output, writer.error(), reason);
  }
  TwoWayMerge merge(keys, writer, output, reason);
  const MergeCode result = merge.run(first_input, second_input, console);
  if (result != MergeCode::kOk) return result;
  for (MergeInput* input : {&first_input, &second_input}) {
    if (!input->reader.close()) {
      reason = reasons::cannot_read(input->path, input->reader.error());
      return MergeCode::kReadFailed;
    }
  }
  if (!writer.close()) {
    reason = reasons::cannot_write(output, writer.error());
    return MergeCode::kWriteFailed;
  }
  console_printf(console, "merge=%" PRId64 "\n", merge.count());
  return MergeCode::kOk;
}

MergeCode copy_file(Env& env, const std::filesystem::path& source,
                    const std::filesystem::path& destination, Console& console,
                    std::string& reason) {
  static constexpr const char* kOpenError = "filecopy open error %s\n";
  TextReader reader(env);
  if (!reader.open(source)) {
    return open_failed(console, kOpenError, "open", source, reader.error(), reason);
  }
  TextWriter writer(env);
  if (!writer.create(destination)) {
    return open_failed(console, kOpenError, "create", destination, writer.error(), reason);
  }
  std::string line;
  for (;;) {
    const ReadStatus status = reader.read_line(line);
    if (status == ReadStatus::kEnd) break;
    if (status == ReadStatus::kError) {
      reason = reasons::cannot_read(source, reader.error());
      return MergeCode::kReadFailed;
    }
    if (!writer.write(line)) break;
  }
  if (!reader.close()) {
    reason = reasons::cannot_read(source, reader.error());
    return MergeCode::kReadFailed;
  }
  if (!writer.close()) {
    reason = reasons::cannot_write(destination, writer.error());
    return MergeCode::kWriteFailed;
  }
  return MergeCode::kOk;
}

}  // namespace kelvorin
