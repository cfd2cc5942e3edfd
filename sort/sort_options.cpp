#include "sort/sort_options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kelvorin {

std::size_t default_memory_budget() {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kLowest = 64 * kMiB;
  constexpr std::uint64_t kHighest = 4096 * kMiB;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return static_cast<std::size_t>(kLowest);
  const std::uint64_t quarter =
      static_cast<std::uint64_t>(pages) / 4 * static_cast<std::uint64_t>(page_size);
  return static_cast<std::size_t>(std::clamp(quarter, kLowest, kHighest));
}

}  // namespace kelvorin
