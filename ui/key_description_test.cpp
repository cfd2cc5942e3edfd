/*
 * Compares whole label strings, so a change in spacing or padding fails as well as a wrong value.
 */
#include "ui/key_description.h"

#include <gtest/gtest.h>

namespace kelvorin {
namespace {

TEST(KeyDescription, NumberPositionAttributeAndOrderInNineCharacterColumns) {
  KeyTable keys;
  // Zero-based positions, shown as 1, 5 and 100; the last shows that the number itself is not
  // padded.
  keys.keyptr = {0, 4, 99};
  keys.attr = {KeyAttribute::kCharacter, KeyAttribute::kNumeric, KeyAttribute::kCharacter};
  keys.order = {KeyOrder::kAscending, KeyOrder::kDescending, KeyOrder::kDescending};
  EXPECT_EQ(key_description(keys, 0), "Key1=1 CHARACTER ASCENDING");
  EXPECT_EQ(key_description(keys, 1), "Key2=5 NUMERIC   DECENDING");
  EXPECT_EQ(key_description(keys, 2), "Key3=100 CHARACTER DECENDING");
  EXPECT_EQ(key_description(keys, 1, "region"), "Key2=region NUMERIC   DECENDING");
  // A part as -k writes it, after the position or the name.
  keys.part[0] = {1, 7};
  // An end of 0 prints no end, so the label has ".6" where the part above has ".1-7".
  keys.part[1] = {6, 0};
  EXPECT_EQ(key_description(keys, 0), "Key1=1.1-7 CHARACTER ASCENDING");
  EXPECT_EQ(key_description(keys, 1, "date"), "Key2=date.6 NUMERIC   DECENDING");
}

}  // namespace
}  // namespace kelvorin
