/*
 * Turns a money field into plain number text in one left-to-right pass. next_token recognises one
 * symbol at a time, from ASCII or from UTF-8 and CP932 byte sequences, and amount_text feeds it
 * into a stage that only moves forward, copying digits and the point and remembering sign,
 * currency and grouping in flags. An unknown byte or a symbol out of place rejects the whole field
 * at once; rules that need the end of the field are checked after the loop.
 */
#include "compaction/amount_text.h"

#include <cstddef>

namespace kelvorin {
namespace {

enum class Token { kDigit, kPoint, kComma, kMinus, kPlus, kTriangle, kCurrency, kOpen, kClose };

struct Sequence {
  std::string_view bytes;
  Token token;
};

// Multi-byte forms; a digit's value is its last byte's distance from the first.
constexpr Sequence kSequences[] = {
    {"\xEF\xBC\x8E", Token::kPoint},    {"\x81\x44", Token::kPoint},
    {"\xEF\xBC\x8C", Token::kComma},    {"\x81\x43", Token::kComma},
    {"\xEF\xBC\x8D", Token::kMinus},    {"\x81\x7C", Token::kMinus},
    {"\xE2\x96\xB2", Token::kTriangle}, {"\x81\xA3", Token::kTriangle},
    {"\xE2\x96\xB3", Token::kTriangle}, {"\x81\xA2", Token::kTriangle},
    {"\xC2\xA5", Token::kCurrency},     {"\xEF\xBF\xA5", Token::kCurrency},
    {"\x81\x8F", Token::kCurrency},     {"\xE2\x82\xAC", Token::kCurrency},
    {"\xE5\x86\x86", Token::kCurrency}, {"\x89\x7E", Token::kCurrency},
};

// The token at text[pos..], its length and a digit's value; false when the
// bytes there are none of the amount's.
bool next_token(std::string_view text, std::size_t pos, Token& token, std::size_t& length,
                char& digit) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  // Holds for all the single-byte branches below; longer forms overwrite it.
  length = 1;
  if (byte >= '0' && byte <= '9') {
    token = Token::kDigit;
    digit = static_cast<char>(byte);
    return true;
  }
  switch (byte) {
    case '.':
      token = Token::kPoint;
      return true;
    case ',':
      token = Token::kComma;
      return true;
    case '-':
      token = Token::kMinus;
      return true;
    case '+':
      token = Token::kPlus;
      return true;
    case '(':
      token = Token::kOpen;
      return true;
    case ')':
      token = Token::kClose;
      return true;
    case '$':
    case '\\':
      token = Token::kCurrency;
      return true;
    default:
      break;
  }
  const std::string_view rest = text.substr(pos);
  // Both sides are char, so the range test holds whether char is signed or not. EF BC 95 gives '0'
  // + 5, the digit 5.
  if (rest.size() >= 3 && rest[0] == '\xEF' && rest[1] == '\xBC' && rest[2] >= '\x90' &&
      rest[2] <= '\x99') {
    token = Token::kDigit;
    digit = static_cast<char>('0' + (rest[2] - '\x90'));
    length = 3;
    return true;
  }
  if (rest.size() >= 2 && rest[0] == '\x82' && rest[1] >= '\x4F' && rest[1] <= '\x58') {
    token = Token::kDigit;
    digit = static_cast<char>('0' + (rest[1] - '\x4F'));
    length = 2;
    return true;
  }
  // No sequence is a prefix of another, so the order of the table does not matter.
  for (const Sequence& sequence : kSequences) {
    if (rest.starts_with(sequence.bytes)) {
      token = sequence.token;
      length = sequence.bytes.size();
      return true;
    }
  }
  return false;
}

}  // namespace

bool amount_text(std::string_view field, std::string& number) {
  number.clear();
  bool open = false;
  bool currency = false;
  bool sign = false;  // "-", "+", "▲" or "△" before the digits
  bool negative = false;
  bool point = false;
  bool grouped = false;  // commas seen
  int group = 0;         // digits since the last comma, or of the first group
  int digits = 0;
  enum class Stage { kBefore, kDigits, kAfter, kClosed } stage = Stage::kBefore;
  std::size_t pos = 0;
  number.push_back('-');  // dropped at the end unless negative
  while (pos < field.size()) {
    Token token{};
    std::size_t length = 0;
    char digit = 0;
    if (!next_token(field, pos, token, length, digit)) return false;
    pos += length;
    // Nothing may follow the closing parenthesis, not even a currency sign.
    if (stage == Stage::kClosed) return false;
    if (token == Token::kDigit && stage != Stage::kAfter) {
      stage = Stage::kDigits;
      number.push_back(digit);
      ++digits;
      // Decimals are not counted, so in "1,234.50" group stays 3 and the check after the loop
      // passes.
      if (!point) ++group;
      continue;
    }
    if (stage == Stage::kBefore) {
      if (token == Token::kOpen && !open && !currency && !sign) {
        open = negative = true;
      } else if (token == Token::kCurrency && !currency) {
        currency = true;
      } else if ((token == Token::kMinus || token == Token::kPlus || token == Token::kTriangle) &&
                 !sign && !open) {
        sign = true;
        negative = token != Token::kPlus;
      } else if (token == Token::kPoint) {
        // A leading point counts as the start of the digits: ".5" stays ".5", while "." alone
        // fails after the loop for want of a digit.
        stage = Stage::kDigits;
        point = true;
        number.push_back('.');
      } else {
        return false;
      }
      continue;
    }
    if (stage == Stage::kDigits) {
      if (token == Token::kComma && !point) {
        // The first group may have one to three digits, later ones exactly three: "1234,567" stops
        // here with group at 4.
        if (group < 1 || group > 3 || (grouped && group != 3)) return false;
        grouped = true;
        group = 0;
        continue;
      }
      if (grouped && group != 3) return false;  // the integer part ends here
      if (token == Token::kPoint && !point) {
        point = true;
        number.push_back('.');
        continue;
      }
      // No continue here: the token that ended the digits is judged by the checks below. A comma
      // after the point also ends up there and is refused.
      stage = Stage::kAfter;
    }
    // After the digits: a currency sign, a trailing minus, the closing parenthesis.
    if (token == Token::kCurrency && !currency) {
      currency = true;
    } else if (token == Token::kMinus && !sign && !open && !negative) {
      // !negative refuses a second trailing minus, as in "100--".
      negative = true;
    } else if (token == Token::kClose && open) {
      stage = Stage::kClosed;
    } else {
      return false;
    }
  }
  // The last group counts only the digits before any point.
  if (digits == 0 || (grouped && group != 3)) return false;
  if (open && stage != Stage::kClosed) return false;
  if (!negative) number.erase(0, 1);
  return true;
}

}  // namespace kelvorin
