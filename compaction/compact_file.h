// The group-and-sum pass: one forward pass over a sorted file that writes one
// line per run of records whose key fields carry the same text.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace kelvorin {

inline constexpr int kCompactOk = 0;
inline constexpr int kCompactSortedNotOpened = 1;   // the sorted file cannot be opened
inline constexpr int kCompactOutputNotCreated = 2;  // the output cannot be created
inline constexpr int kCompactRecordTooShort = 3;    // fewer fields than keys + items
inline constexpr int kCompactWriteFailed = 4;       // writing or closing the output failed
inline constexpr int kCompactReadFailed = 5;        // reading the sorted file failed
inline constexpr int kCompactOverflow = 6;          // a finite addition overflowed
inline constexpr int kCompactInvalidOperation = 7;  // infinities of opposite sign added
inline constexpr int kCompactInterrupted = 8;       // options.stop was set
inline constexpr int kCompactBadPositions = 9;      // a position outside 1..100, or no item
inline constexpr int kCompactNoMemory = 10;         // memory ran out

struct CompactCounts {
  std::int64_t inrec = 0;   // lines read
  std::int64_t outrec = 0;  // lines written
};

struct CompactResult {
  int code = kCompactOk;
  std::string reason;  // one line saying what failed, empty on success
  bool ok() const { return code == kCompactOk; }
};

struct CompactOptions {
  const std::atomic<bool>* stop = nullptr;
  // The records written to the sorted file; when another number is read back
  // the pass fails with kCompactReadFailed naming the file. -1: not checked.
  std::int64_t expected_records = -1;
  std::function<void(std::int64_t records_read)> progress;
};

// Positions are 1-based field positions from 1 to 100; other positions, or no
// item position, give kCompactBadPositions before any file is opened. A field
// a record lacks reads as the empty text (a key) or 0 (an item). Counts are
// written once both files are open, for every result from then on.
CompactResult compact_file(const std::filesystem::path& sorted_path,
                           const std::filesystem::path& output_path,
                           std::span<const int> key_positions, std::span<const int> item_positions,
                           CompactCounts& counts, const CompactOptions& options = {});

}  // namespace kelvorin
