// Whether a preview column holds dates, and which characters of them are the
// year and the year and month: what the column's menu offers as key parts.
#pragma once

#include <QStringList>
#include <optional>

#include "records/keys/key_part.h"

namespace kelvorin {

struct DateParts {
  KeyPart year;        // 1-4 in every form
  KeyPart year_month;  // 1-7 for YYYY/MM/DD and YYYY-MM-DD, 1-6 for YYYYMMDD
};

// Texts at most this many are looked at, from the first.
inline constexpr int kDateSampleTexts = 20;

// The parts when the column's texts (its first lines', top down) look like
// dates: each non-empty one of the first kDateSampleTexts starts with
// YYYY/MM/DD, YYYY-MM-DD or YYYYMMDD (one form for all, month 01 to 12, day
// 01 to 31, no digit right after it), and at least one does. A first text
// that is no date is passed over when `first_may_be_header`: a header line
// the window does not read as one.
std::optional<DateParts> date_parts(const QStringList& texts, bool first_may_be_header);

}  // namespace kelvorin
