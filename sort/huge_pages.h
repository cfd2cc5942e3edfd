// Memory for the large tables of a batch, offered to the kernel as huge
// pages: the first touch of a fresh table then costs one fault per 2 MiB
// instead of one per 4 KiB. Small requests are plain allocations.
#pragma once

#include <cstddef>
#include <new>

namespace kelvorin {

// Throws std::bad_alloc when the memory cannot be had.
void* allocate_huge(std::size_t bytes);
void free_huge(void* memory) noexcept;

// Asks the kernel to fault in the pages of [memory, memory + bytes) now, as
// if written (MADV_POPULATE_WRITE), so that whoever writes there later finds
// them in place. Only advice: nothing is written, and where the kernel cannot
// do it nothing happens.
void populate(void* memory, std::size_t bytes) noexcept;

template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  explicit HugePageAllocator(const HugePageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_huge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { free_huge(p); }
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace kelvorin
