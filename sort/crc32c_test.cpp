/*
 * Holds the checksum's implementations to the same results. ways() lists them with a flag for
 * whether this machine can run them, and both tests walk that list. Fixed inputs pin the absolute
 * values first; the second test then needs only agreement with the table version.
 */
#include "sort/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace kelvorin {
namespace {

using Crc = std::uint32_t (*)(const void*, std::size_t, std::uint32_t);

struct Way {
  const char* name;
  Crc crc;
  bool available;
};

std::vector<Way> ways() {
  return {{"table", crc32c_portable, true},
          {"hardware", crc32c_hardware, crc32c_hardware_available()},
          {"chosen", crc32c, true}};
}

TEST(Crc32cTest, KnownValues) {
  const struct {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xE3069283},
      {std::string(32, '\0'), 0x8A9136AA},
      {std::string(32, '\xFF'), 0x62A8AB43},
  };
  for (const Way& way : ways()) {
    // On an x86-64 processor without SSE 4.2, calling the hardware way would end the program with
    // an illegal instruction.
    if (!way.available) continue;
    for (const auto& c : cases) {
      EXPECT_EQ(way.crc(c.bytes.data(), c.bytes.size(), 0), c.crc) << way.name << " " << c.bytes;
    }
  }
}

// Lengths around the lanes' sizes (3 x 256, 3 x 8192), from odd starts, and in
// two pieces: every way agrees with the table.
TEST(Crc32cTest, WaysAgreeOnEveryLengthAndSplit) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes(3 * 8192 * 2 + 100, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  for (const std::size_t size :
       {1UL, 7UL, 8UL, 9UL, 767UL, 768UL, 769UL, 1600UL, 24575UL, 24576UL, 24577UL, 49252UL}) {
    for (const std::size_t start : {0UL, 1UL, 5UL}) {
      const char* data = bytes.data() + start;
      const std::uint32_t expected = crc32c_portable(data, size);
      for (const Way& way : ways()) {
        if (!way.available) continue;
        EXPECT_EQ(way.crc(data, size, 0), expected) << way.name << " " << size << " " << start;
        // The first piece is a third: 24577 splits into 8192 and 16385. Size 1 gives an empty
        // first piece, whose checksum 0 must continue like a fresh start.
        const std::size_t half = size / 3;
        EXPECT_EQ(way.crc(data + half, size - half, way.crc(data, half, 0)), expected)
            << way.name << " " << size << " in two";
      }
    }
  }
}

}  // namespace
}  // namespace kelvorin
