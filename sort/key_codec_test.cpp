/*
 * Checks the sort forms KeyCodec builds for keys: their exact bytes, the order they give, and
 * which byte strings valid() accepts as forms. keys_of() builds a key table, encode() takes one
 * record through split(), encoded_size(), encode() and prefix(), and order() compares two results.
 * That call sequence matters, because encoded_size() leaves NUL flags that encode() reads. The
 * order test takes std::string comparison as its reference, while the others compare with byte
 * strings written out by hand.
 */
#include "sort/key_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/keys/key_table.h"

namespace kelvorin {
namespace {

// Key k reads field k, counted from 0, so a record needs its fields in the order of the list. What
// the list does not set, such as the parts, stays as initial_key_table() gives it. The list must
// fit the table's arrays, since nothing here checks its length.
KeyTable keys_of(std::initializer_list<std::pair<KeyAttribute, KeyOrder>> list) {
  KeyTable keys = initial_key_table();
  keys.keycount = static_cast<int>(list.size());
  std::size_t k = 0;
  for (const auto& [attr, order] : list) {
    keys.keyptr[k] = static_cast<int>(k);
    keys.attr[k] = attr;
    keys.order[k] = order;
    ++k;
  }
  return keys;
}

// Owns copies of the text and the form, so results stay usable after the codec has gone on to
// other records. The text is without the line feed.
struct Encoded {
  std::string text;
  KeyCodec::Prefix prefix;
  bool complete = false;
  std::string keys;
};

Encoded encode(KeyCodec& codec, const std::string& text) {
  Encoded e{text, {}, false, {}};
  const std::string line = text + "\n";  // the codec keeps views into it
  codec.split(line);
  e.keys.resize(codec.encoded_size());
  codec.encode(e.keys.data());
  e.prefix = KeyCodec::prefix(e.keys, &e.complete);
  return e;
}

// The sort's order of two records: the prefix, then the keys where it does
// not hold them whole.
int order(const Encoded& a, const Encoded& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  // Testing one side is enough: a prefix equal to a complete one is complete too, so here both
  // forms are whole or neither is.
  if (a.complete) return 0;
  return KeyCodec::compare(a.keys, b.keys);
}

// The prefix holds 24 bytes of the comparable form, where a NUL byte takes
// two and the end mark two more: a text of 22 plain bytes fits, one of 23 or
// 24 does not, nor 21 with a NUL. Around that edge the prefix and the keys
// together must order texts as their bytes do, each way.
TEST(KeyCodecTest, TextsAroundThePrefixEndKeepByteOrder) {
  // Texts with a NUL need an explicit length, or the literal would end at the NUL.
  std::vector<std::string> texts = {"",
                                    "a",
                                    std::string("a\0", 2),
                                    std::string("a\0\0", 3),
                                    std::string("a\0\x01", 3),
                                    "a\x01",
                                    "a\xFF",
                                    "b"};
  for (std::size_t n = 21; n <= 25; ++n) {
    const std::string k(n, 'k');
    // Each tail goes once at the end and once before a last k, so the special byte falls on either
    // side of the 24-byte edge. The empty tail gives the same text twice, which also tests that
    // equal keys compare as 0.
    for (const std::string& tail : {std::string(), std::string(1, '\0'), std::string("\x01"),
                                    std::string("\xFF"), std::string("\0\0", 2)}) {
      texts.push_back(k + tail);
      texts.push_back(k.substr(0, n - 1) + tail + "k");
    }
  }
  for (const KeyOrder direction : {KeyOrder::kAscending, KeyOrder::kDescending}) {
    KeyCodec codec(keys_of({{KeyAttribute::kCharacter, direction}}));
    std::vector<Encoded> encoded;
    for (const std::string& text : texts) encoded.push_back(encode(codec, text));
    for (const Encoded& a : encoded) {
      // One extra byte for each NUL, with the end mark's two added below: 22 plain bytes make 24
      // and fit, while 21 k and a NUL make 22 + 1 + 2 = 25 and do not.
      const std::size_t form =
          a.text.size() + static_cast<std::size_t>(std::count(a.text.begin(), a.text.end(), '\0'));
      EXPECT_EQ(a.complete, form + 2 <= 24) << ::testing::PrintToString(a.text);
      for (const Encoded& b : encoded) {
        // Compares bytes as unsigned, so a\xFF comes after a\x01, as memcmp has it. Only the sign
        // is kept, because order() returns just -1, 0 or 1.
        const int bytes = a.text.compare(b.text);
        const int expected = ((bytes > 0) - (bytes < 0)) * sign_of(direction);
        EXPECT_EQ(order(a, b), expected) << a.text.size() << " against " << b.text.size();
      }
    }
  }
}

// The form's bytes, each key kind and direction: what work files keep and
// what the merge compares with one memcmp.
TEST(KeyCodecTest, FormBytes) {
  const auto cha = std::make_pair(KeyAttribute::kCharacter, KeyOrder::kAscending);
  const auto chd = std::make_pair(KeyAttribute::kCharacter, KeyOrder::kDescending);
  const auto num = std::make_pair(KeyAttribute::kNumeric, KeyOrder::kAscending);
  const auto numd = std::make_pair(KeyAttribute::kNumeric, KeyOrder::kDescending);
  // Some literals are split after \xFF because a following b would be read as another hex digit.
  // Number 1 has the bits 3FF0 and zeros; setting the sign bit gives BFF0, and inverting that for
  // descending gives 400F followed by FF bytes. For -2, C000 and zeros are inverted to 3FFF and so
  // on, which sorts below every positive number.
  const struct {
    const char* what;
    KeyTable keys;
    std::string record;
    std::string form;
  } cases[] = {
      {"text", keys_of({cha}), "ab", std::string("ab\0\0", 4)},
      {"empty text", keys_of({cha}), "", std::string("\0\0", 2)},
      {"NUL escaped", keys_of({cha}), std::string("a\0b", 3),
       std::string("a\0\xFF"
                   "b\0\0",
                   6)},
      // 8 to 16 bytes are looked at as two words: a NUL at either end of them.
      {"NUL first of 8", keys_of({cha}), std::string("\0bcdefgh", 8),
       std::string("\0\xFF"
                   "bcdefgh\0\0",
                   11)},
      {"NUL last of 16", keys_of({cha}), std::string("abcdefghijklmno\0", 16),
       std::string("abcdefghijklmno\0\xFF\0\0", 19)},
      {"NUL in the middle of 12", keys_of({cha}), std::string("abcde\0ghijkl", 12),
       std::string("abcde\0\xFFghijkl\0\0", 15)},
      {"descending text inverted", keys_of({chd}), std::string("a\0", 2),
       std::string("\x9E\xFF\x00\xFF\xFF", 5)},
      {"number: order bits, most significant first", keys_of({num}), "1",
       std::string("\xBF\xF0\0\0\0\0\0\0", 8)},
      {"negative number", keys_of({num}), "-2", std::string("\x3F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {"not-a-number last", keys_of({num}), "+NAN", std::string(8, '\xFF')},
      {"descending number", keys_of({numd}), "1",
       std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {"keys in order", keys_of({cha, num}), "k,0", std::string("k\0\0\x80\0\0\0\0\0\0\0", 11)},
  };
  for (const auto& c : cases) {
    KeyCodec codec(c.keys);
    // String equality covers the length too, so a wrong encoded_size() fails here as well as a
    // wrong byte.
    EXPECT_EQ(encode(codec, c.record).keys, c.form) << c.what;
  }
}

// A key with a part encodes only its part, counted in the dialect's
// encoding, whether the codec cut the record or was given its fields.
TEST(KeyCodecTest, KeyPartsFormTheirPartOnly) {
  const auto cha = std::make_pair(KeyAttribute::kCharacter, KeyOrder::kAscending);
  const auto numd = std::make_pair(KeyAttribute::kNumeric, KeyOrder::kDescending);
  KeyTable keys = keys_of({cha, numd});
  // A part runs from its first to its last character, counted from 1 with both included: 2 to 3 of
  // the UTF-8 text leaves out the a and the z. Characters 1 to 4 of 2026/09 give the number 2026.
  keys.part[0] = {2, 3};
  keys.part[1] = {1, 4};
  CsvDialect utf8;
  utf8.encoding = TextEncoding::kUtf8;
  const struct {
    const char* what;
    CsvDialect dialect;
    std::string record;
    std::string form;
  } cases[] = {
      {"CP932 pairs",
       {},
       "\x93\x60\x95\x5B\x93\xFA,2026/09",
       std::string("\x95\x5B\x93\xFA\0\0\x3F\x60\x57\xFF\xFF\xFF\xFF\xFF", 14)},
      {"UTF-8 sequences", utf8, "a\xE6\x97\xA5\xE4\xBB\x98z,2026-12",
       std::string("\xE6\x97\xA5\xE4\xBB\x98\0\0\x3F\x60\x57\xFF\xFF\xFF\xFF\xFF", 16)},
      {"past the end: empty text and 0",
       {},
       "a,",
       std::string("\0\0\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)},
  };
  for (const auto& c : cases) {
    KeyCodec codec(keys, c.dialect);
    EXPECT_EQ(encode(codec, c.record).keys, c.form) << c.what;
    FieldViews fields;
    // The limit 2 covers both key fields, 0 and 1.
    fields.split(2, c.record, c.dialect);
    // The views from the split inside encode() point into a line that is gone by now; take() makes
    // the codec read these fields instead.
    codec.take(fields);
    // Sized anew for the fields given, which also sets the NUL flags again before encode().
    std::string taken(codec.encoded_size(), '?');
    codec.encode(taken.data());
    EXPECT_EQ(taken, c.form) << c.what << ", fields given";
  }
}

TEST(KeyCodecTest, ValidAcceptsOnlyWholeForms) {
  // No record is split first: valid() looks only at the key table and the bytes it is given.
  const KeyCodec codec(keys_of({{KeyAttribute::kCharacter, KeyOrder::kAscending},
                                {KeyAttribute::kCharacter, KeyOrder::kDescending},
                                {KeyAttribute::kNumeric, KeyOrder::kAscending}}));
  // Any eight bytes pass as a numeric key, since valid() checks only that they are there.
  const std::string number(8, '\x42');
  const std::string down_end("\xFF\xFF", 2);
  // A NUL in a descending text is FF 00, its escape inverted. In a\0b the byte after the mark is
  // neither 00 nor FF, so the form is refused. With four zero bytes the first key takes two, and
  // the descending key then finds no FF to end it.
  const struct {
    const char* what;
    std::string form;
    bool valid;
  } cases[] = {
      {"texts and number", std::string("abc\0\0", 5) + "\x9E" + down_end + number, true},
      {"empty texts", std::string("\0\0", 2) + down_end + number, true},
      {"escaped NULs", std::string("\0\xFF\0\0", 4) + std::string("\xFF\0", 2) + down_end + number,
       true},
      {"empty", "", false},
      {"number cut", std::string("\0\0", 2) + down_end + number.substr(0, 7), false},
      {"a byte more", std::string("\0\0", 2) + down_end + number + "x", false},
      {"no end mark", "abc", false},
      {"a NUL followed by neither mark", std::string("a\0b\0\0", 5) + down_end + number, false},
      {"ascending end mark in the descending key", std::string("\0\0\0\0", 4) + number, false},
  };
  for (const auto& c : cases) EXPECT_EQ(codec.valid(c.form), c.valid) << c.what;
}

}  // namespace
}  // namespace kelvorin
