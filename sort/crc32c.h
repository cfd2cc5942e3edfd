// CRC-32C (Castagnoli, polynomial 0x1EDC6F41 reflected), the checksum of the
// work files' blocks. Computed with the processor's crc32 instruction where it
// has one (SSE 4.2), else with tables; both give the same value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorin {

// The checksum of `crc`'s bytes followed by data[0, size): crc32c(b, n,
// crc32c(a, m)) is the checksum of a then b. Start with 0.
std::uint32_t crc32c(const void* data, std::size_t size, std::uint32_t crc = 0);

// The two ways, for tests: the table one always works; the hardware one only
// where crc32c_hardware_available().
std::uint32_t crc32c_portable(const void* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t crc32c_hardware(const void* data, std::size_t size, std::uint32_t crc = 0);
bool crc32c_hardware_available();

}  // namespace kelvorin
