// Two-way merge of sorted files, and the plain file copy of the cascade.
#pragma once

#include <filesystem>
#include <string>

#include "records/console.h"
#include "records/env.h"
#include "records/key_table.h"

namespace kelvorin {

enum class MergeCode {
  kOk = 0,
  kOpenFailed = 1,   // one of the three files cannot be opened
  kReadFailed = 2,   // reading an input failed
  kWriteFailed = 3,  // writing or closing the output failed
};

// Merges two files sorted by `keys` into `output`; on a tie the first input's
// record goes first. The output is created only after both inputs opened.
// `reason` receives one line on failure.
MergeCode merge_files(Env& env, const std::filesystem::path& first,
                      const std::filesystem::path& second, const std::filesystem::path& output,
                      const KeyTable& keys, Console& console, std::string& reason);

// Copies source to destination line by line; same result codes as merge_files.
MergeCode copy_file(Env& env, const std::filesystem::path& source,
                    const std::filesystem::path& destination, Console& console,
                    std::string& reason);

}  // namespace kelvorin
