// The texts the job reports to the user, exactly as the window shows them.
#pragma once

#include <string_view>

namespace kelvorin::messages {

// Spelled as UTF-8 byte escapes, so the bytes do not depend on the encoding the compiler assumes
// for the source. The adjacent literals join into one string.
inline constexpr std::string_view kSamePaths =
    "\xE5\x85\xA5\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\xA8"
    "\xE5\x87\xBA\xE5\x8A\x9B\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\x8C"
    "\xE5\x90\x8C\xE3\x81\x98\xE3\x81\xA7\xE3\x81\x99";  // 入力ﾌｧｲﾙと出力ﾌｧｲﾙが同じです
inline constexpr std::string_view kWorkFilePath = "input or output is a work file";
inline constexpr std::string_view kNoItems = "ERROR 0 ITEMS";
inline constexpr std::string_view kNoKeys = "ERROR 0 KEYS";
// The closing space belongs to the text, because the token follows it directly; the other prefixes
// here work the same way.
inline constexpr std::string_view kBadItemPosition = "ERROR ITEM POSITION ";  // + the token
// A key with a part shows that too: field 3 with part 0 to 4 gives "ERROR KEY POSITION 3.0-4".
inline constexpr std::string_view kBadKeyPosition = "ERROR KEY POSITION ";    // + the position
// The tests spell this text out letter for letter, so the two change together.
inline constexpr std::string_view kDuplicateKeyPosition = "Key has already been asigned!";
// The limit is written into the text, so it must change along with the key limit.
inline constexpr std::string_view kTooManyKeys = "ERROR MORE THAN 10 KEYS";
inline constexpr std::string_view kInvalidDelimiter = "invalid delimiter ";  // + the byte quoted
inline constexpr std::string_view kWorkDirUnusable = "work directory cannot be used";
inline constexpr std::string_view kBadKeyCount = "ERROR KEY COUNT ";  // + the count above ten
inline constexpr std::string_view kSortingStarted = "SORTING STARTED!";
inline constexpr std::string_view kSortCompleted = "SORT COMPLETED";
inline constexpr std::string_view kInputOpenError = "input file open error";
inline constexpr std::string_view kOutputOpenError = "output file open error";
inline constexpr std::string_view kSortworkOpenError = "sortwork file open error";
inline constexpr std::string_view kMergeError = "merge error";
inline constexpr std::string_view kSortError = "Error occured in sort process";
// Also the final text when the output cannot be created, although no sort has started by then.
inline constexpr std::string_view kCompactionError = "Error occured in COMPACTION process";
inline constexpr std::string_view kCompactionCompleted = "COMPACTION COMPLETED";
inline constexpr std::string_view kFloatingOverflow = "Floating point overflow";
inline constexpr std::string_view kFloatingInvalid = "Invalid floating point operation";
inline constexpr std::string_view kInterrupted = "interrupted";

}  // namespace kelvorin::messages
