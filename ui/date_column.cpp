/*
 * Decides from a column's first texts whether it holds dates, and returns the character ranges of
 * the year and the year with month. Each text is classified by the form it starts with, and one
 * that fits no form, or another form than those before it, ends the search with no result.
 */
#include "ui/date_column.h"

#include <algorithm>

namespace kelvorin {
namespace {

enum class DateForm { kNone, kSlashes, kDashes, kDigits };

bool digits(const QString& text, qsizetype from, qsizetype count) {
  // Keeps the loop inside the text: one that is too short counts as not digits instead of being
  // read past its end.
  if (text.size() < from + count) return false;
  for (qsizetype i = from; i < from + count; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

int number(const QString& text, qsizetype from, qsizetype count) {
  return text.mid(from, count).toInt();
}

// The form `text` starts with, or kNone.
DateForm form_of(const QString& text) {
  if (!digits(text, 0, 4)) return DateForm::kNone;
  DateForm form = DateForm::kNone;
  qsizetype month = 0;
  qsizetype day = 0;
  qsizetype end = 0;
  if (text.size() >= 10 && (text[4] == u'/' || text[4] == u'-') && text[7] == text[4] &&
      digits(text, 5, 2) && digits(text, 8, 2)) {
    form = text[4] == u'/' ? DateForm::kSlashes : DateForm::kDashes;
    month = 5;
    day = 8;
    end = 10;
  } else if (digits(text, 4, 4)) {
    form = DateForm::kDigits;
    month = 4;
    day = 6;
    end = 8;
  } else {
    return DateForm::kNone;
  }
  const int m = number(text, month, 2);
  const int d = number(text, day, 2);
  // At the end of the text digits() is false, so a bare date passes. "2026-09-26 10:00" passes
  // too, as a blank follows the day, but "2026092612" does not.
  if (m < 1 || m > 12 || d < 1 || d > 31 || digits(text, end, 1)) return DateForm::kNone;
  return form;
}

}  // namespace

std::optional<DateParts> date_parts(const QStringList& texts, bool first_may_be_header) {
  DateForm form = DateForm::kNone;
  const qsizetype start =
      first_may_be_header && !texts.isEmpty() && form_of(texts[0]) == DateForm::kNone ? 1 : 0;
  // A skipped header does not use up the sample: with 30 texts after a header, indexes 1 to 20 are
  // looked at.
  const qsizetype stop = std::min<qsizetype>(texts.size(), start + kDateSampleTexts);
  for (qsizetype i = start; i < stop; ++i) {
    if (texts[i].isEmpty()) continue;
    const DateForm found = form_of(texts[i]);
    if (found == DateForm::kNone || (form != DateForm::kNone && found != form)) {
      return std::nullopt;
    }
    form = found;
  }
  // Reached without a form when there were no texts to look at or only empty ones.
  if (form == DateForm::kNone) return std::nullopt;
  return DateParts{{1, 4}, {1, form == DateForm::kDigits ? 6 : 7}};
}

}  // namespace kelvorin
