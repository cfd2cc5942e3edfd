// The rules a job's keys keep: one to ten keys, each on a field position 1 to
// 100 or, with a header, on a header name, one field per key, a part within
// 1 to 9999 characters. The job checks a description's keys whole before it
// reads anything; the front ends ask the same rules as a key is typed, for an
// answer at once, and keep only the reading of what is typed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "job/job_description.h"
#include "records/keys/key_table.h"

namespace kelvorin {

struct KeyRefusal {
  std::string text;    // the user's text: "ERROR KEY POSITION 101"
  std::string reason;  // a line more, or empty
  bool operator==(const KeyRefusal&) const = default;
};

// A key count that no job takes: 0 ("ERROR 0 KEYS") or more than ten
// ("ERROR KEY COUNT 11").
std::optional<KeyRefusal> key_count_refusal(int count);

// One key more after `count` keys: refused at ten ("ERROR MORE THAN 10 KEYS").
std::optional<KeyRefusal> added_key_refusal(int count);

// The key in `slot` (0-based; keys.keycount for a key being added) on the
// 1-based `position`, or on the header column `name` when it is not empty: a
// position outside 1 to 100 ("ERROR KEY POSITION 101"), or the field of
// another defined key, by the same position or the same name ("Key has
// already been asigned!"). A name and a position on one field are found by
// the job once it has read the header.
std::optional<KeyRefusal> key_column_refusal(const KeyTable& keys,
                                             const std::array<std::string, kMaxKeys>& names,
                                             int slot, long long position, std::string_view name);

// A key by a name where the input has no header:
//   ERROR KEY POSITION x
//   'x' is no field position (1 to 100); a column name needs --header
KeyRefusal name_without_header(std::string_view name);

// Every key of the description in key order, as the job checks them before
// it reads anything: the count, then each key's part ("ERROR KEY POSITION
// 3.0-2"), its position, a name of digits only outside 1 to 100 ("ERROR KEY
// POSITION 0101") and a name without header. Two keys on one field are the
// front ends' to refuse, and the job's once the header has named the fields.
std::optional<KeyRefusal> check_keys(const JobDescription& description);

}  // namespace kelvorin
