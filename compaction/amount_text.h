// Money as people write it in business exports, turned into a plain number
// text: thousands separators, a currency sign, full-width digits and signs,
// and the usual ways of writing a negative amount. Byte-wise, CP932 and UTF-8
// at once; keys are never read this way.
#pragma once

#include <string>
#include <string_view>

namespace kelvorin {

// When the whole field is an amount, writes its plain number text ("-1234.50")
// into `number` and returns true; else returns false and `number` is
// unspecified. An amount is, in this order: an optional "(", at most one
// currency sign and at most one of "-", "+", "▲", "△" (either order), the
// digits, either plain or in groups of three after a first group of one to
// three separated by commas, an optional point and decimals, then an optional
// currency sign (when none came before), an optional trailing "-" (when no
// sign came before) and ")" when "(" opened it. "(...)", "-", "▲", "△" and a
// trailing "-" make it negative; only one of them may appear.
// Bytes recognised: digits 0-9 and full-width ０-９ (UTF-8 EF BC 90-99,
// CP932 82 4F-58); point "." and "．" (EF BC 8E, 81 44); comma "," and "，"
// (EF BC 8C, 81 43); minus "-" and "－" (EF BC 8D, 81 7C); "▲" (E2 96 B2,
// 81 A3); "△" (E2 96 B3, 81 A2); currency "$", "¥" (C2 A5), "￥" (EF BF A5,
// 81 8F), "€" (E2 82 AC), "円" (E5 86 86, 89 7E) and the byte 5C, which is
// the yen sign in CP932.
bool amount_text(std::string_view field, std::string& number);

}  // namespace kelvorin
