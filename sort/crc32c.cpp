#include "sort/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace kelvorin {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78;  // reflected

// Eight tables: table[k][b] is the register after byte b followed by k zero
// bytes, so that eight bytes are taken at once.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t reg = byte;
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ ((reg & 1U) != 0 ? kPolynomial : 0);
    tables[0][byte] = reg;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFU];
    }
  }
  return tables;
}

constexpr Tables kTables = make_tables();

std::uint64_t load64(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The register after `size` bytes, from register `reg` (no inversions).
std::uint32_t extend_portable(std::uint32_t reg, const unsigned char* p, std::size_t size) {
  for (; size >= 8; size -= 8, p += 8) {
    const std::uint64_t word = load64(p) ^ reg;  // little-endian: the first byte lowest
    reg = kTables[7][word & 0xFFU] ^ kTables[6][word >> 8 & 0xFFU] ^
          kTables[5][word >> 16 & 0xFFU] ^ kTables[4][word >> 24 & 0xFFU] ^
          kTables[3][word >> 32 & 0xFFU] ^ kTables[2][word >> 40 & 0xFFU] ^
          kTables[1][word >> 48 & 0xFFU] ^ kTables[0][word >> 56];
  }
  for (; size > 0; --size, ++p) reg = (reg >> 8) ^ kTables[0][(reg ^ *p) & 0xFFU];
  return reg;
}

#if defined(__x86_64__)
// Polynomial product modulo the CRC polynomial, in the reflected form (bit 31
// is x^0): what the register of `a` becomes when zero bytes worth x^n follow.
std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = std::uint32_t{1} << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1U) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the polynomial: the factor that moves a register past
// that many zero bytes.
std::uint32_t zeros_factor(std::size_t bytes) {
  std::uint32_t result = std::uint32_t{1} << 31;  // x^0
  std::uint32_t power = std::uint32_t{1} << 23;   // x^8
  for (; bytes != 0; bytes >>= 1) {
    if ((bytes & 1U) != 0) result = multiply(result, power);
    power = multiply(power, power);
  }
  return result;
}

// The crc32 instruction takes three cycles and starts one each cycle: three
// lanes side by side run three times as fast, and their registers are then
// joined by moving each past the lanes after it.
template <std::size_t kLane>
__attribute__((target("sse4.2"))) std::uint64_t three_lanes(std::uint64_t reg,
                                                            const unsigned char*& p,
                                                            std::size_t& size) {
  static const std::uint32_t factor = zeros_factor(kLane);
  for (; size >= 3 * kLane; size -= 3 * kLane, p += 3 * kLane) {
    std::uint64_t first = reg;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    for (std::size_t i = 0; i < kLane; i += 8) {
      first = _mm_crc32_u64(first, load64(p + i));
      second = _mm_crc32_u64(second, load64(p + kLane + i));
      third = _mm_crc32_u64(third, load64(p + 2 * kLane + i));
    }
    reg = multiply(static_cast<std::uint32_t>(first), factor) ^ second;
    reg = multiply(static_cast<std::uint32_t>(reg), factor) ^ third;
  }
  return reg;
}

__attribute__((target("sse4.2"))) std::uint32_t extend_hardware(std::uint32_t reg32,
                                                                const unsigned char* p,
                                                                std::size_t size) {
  std::uint64_t reg = reg32;
  reg = three_lanes<8192>(reg, p, size);
  reg = three_lanes<256>(reg, p, size);
  for (; size >= 8; size -= 8, p += 8) reg = _mm_crc32_u64(reg, load64(p));
  auto reg_small = static_cast<std::uint32_t>(reg);
  for (; size > 0; --size, ++p) reg_small = _mm_crc32_u8(reg_small, *p);
  return reg_small;
}
#endif

}  // namespace

bool crc32c_hardware_available() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("sse4.2") != 0;
  return available;
#else
  return false;
#endif
}

std::uint32_t crc32c_portable(const void* data, std::size_t size, std::uint32_t crc) {
  return ~extend_portable(~crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t crc32c_hardware(const void* data, std::size_t size, std::uint32_t crc) {
#if defined(__x86_64__)
  return ~extend_hardware(~crc, static_cast<const unsigned char*>(data), size);
#else
  return crc32c_portable(data, size, crc);
#endif
}

std::uint32_t crc32c(const void* data, std::size_t size, std::uint32_t crc) {
  return crc32c_hardware_available() ? crc32c_hardware(data, size, crc)
                                     : crc32c_portable(data, size, crc);
}

}  // namespace kelvorin
