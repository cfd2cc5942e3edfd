// Two-way merge of sorted files, and the plain file copy of the cascade.
#pragma once

#include <filesystem>
#include <string>

#include "records/console.h"
#include "records/key_table.h"

namespace kelvorin {

inline constexpr int kMergeOk = 0;
inline constexpr int kMergeOpenFailed = 1;   // one of the three files cannot be opened
inline constexpr int kMergeReadFailed = 2;   // reading an input failed
inline constexpr int kMergeWriteFailed = 3;  // writing or closing the output failed

// Merges two files sorted by `keys` into `output`; on a tie the first input's
// record goes first. The output is created only after both inputs opened.
// `reason` receives one line on failure.
int merge_files(const std::filesystem::path& first, const std::filesystem::path& second,
                const std::filesystem::path& output, const KeyTable& keys, Console& console,
                std::string& reason);

// Copies source to destination line by line; same result codes as merge_files.
int copy_file(const std::filesystem::path& source, const std::filesystem::path& destination,
              Console& console, std::string& reason);

}  // namespace kelvorin
