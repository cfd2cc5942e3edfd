/*
 * Takes large blocks aligned to 2 MiB and asks for huge pages behind them, and small ones from
 * malloc. Both come from the C heap, so one free serves either and no size has to be kept.
 */
#include "sort/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kelvorin {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* allocate_huge(std::size_t bytes) {
  if (bytes < kHugePage) {
    // malloc(0) may return null, which the check below would take for exhausted memory.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  ::madvise(memory, rounded, MADV_HUGEPAGE);  // only advice: its failure changes nothing
  return memory;
}

void free_huge(void* memory) noexcept {
  std::free(memory);
}

void populate(void* memory, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  // Whole pages only: madvise wants a page-aligned start.
  constexpr std::size_t kPage = 4096;
  char* const first = static_cast<char*>(memory);
  // An address 100 bytes into a page skips 3996; the outer remainder turns 4096 into 0 for an
  // aligned one.
  const std::size_t skip = (kPage - reinterpret_cast<std::uintptr_t>(first) % kPage) % kPage;
  if (bytes <= skip) return;
  const std::size_t length = (bytes - skip) / kPage * kPage;
  if (length > 0) ::madvise(first + skip, length, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)bytes;
#endif
}

}  // namespace kelvorin
