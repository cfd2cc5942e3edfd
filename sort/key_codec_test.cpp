#include "sort/key_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/key_table.h"

namespace kelvorin {
namespace {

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
  e.prefix = codec.prefix(&e.complete);
  return e;
}

// The sort's order of two records: the prefix, then the keys where it does
// not hold them whole.
int order(const KeyCodec& codec, const Encoded& a, const Encoded& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  if (a.complete) return 0;
  const int keys = codec.compare(a.keys.data(), b.keys.data());
  return (keys > 0) - (keys < 0);
}

// The prefix holds 24 bytes of the comparable form, where a NUL byte takes
// two and the end mark two more: a text of 22 plain bytes fits, one of 23 or
// 24 does not, nor 21 with a NUL. Around that edge the prefix and the keys
// together must order texts as their bytes do, each way.
TEST(KeyCodecTest, TextsAroundThePrefixEndKeepByteOrder) {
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
      const std::size_t form =
          a.text.size() + static_cast<std::size_t>(std::count(a.text.begin(), a.text.end(), '\0'));
      EXPECT_EQ(a.complete, form + 2 <= 24) << ::testing::PrintToString(a.text);
      for (const Encoded& b : encoded) {
        const int bytes = a.text.compare(b.text);
        const int expected = ((bytes > 0) - (bytes < 0)) * sign_of(direction);
        EXPECT_EQ(order(codec, a, b), expected) << a.text.size() << " against " << b.text.size();
      }
    }
  }
}

TEST(KeyCodecTest, ValidAcceptsOnlyWholeEncodings) {
  const KeyCodec codec(keys_of({{KeyAttribute::kCharacter, KeyOrder::kAscending},
                                {KeyAttribute::kNumeric, KeyOrder::kAscending}}));
  const auto word = [](std::uint64_t value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
  };
  const std::string number = word(42);
  const struct {
    const char* what;
    std::string encoded;
    bool valid;
  } cases[] = {
      {"text and number", word(3) + "abc" + number, true},
      {"empty text", word(0) + number, true},
      {"empty", "", false},
      {"number cut", word(3) + "abc" + number.substr(0, 7), false},
      {"a byte more", word(3) + "abc" + number + "x", false},
      {"text length past the end", word(4) + "abc" + number, false},
      {"text length 2^31", word(std::uint64_t{1} << 31) + "abc" + number, false},
      {"text length that wraps", word(~std::uint64_t{0} - 6) + "abc" + number, false},
  };
  for (const auto& c : cases) EXPECT_EQ(codec.valid(c.encoded), c.valid) << c.what;
}

}  // namespace
}  // namespace kelvorin
