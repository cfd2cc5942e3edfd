/*
 * Turns the caller's requested memory and thread counts into the values to work with, where 0
 * means that the machine decides.
 */
#include "sort/sort_options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "records/task_pool.h"

namespace kelvorin {

std::size_t default_memory_budget() {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kLowest = 16 * kMiB;
  constexpr std::uint64_t kHighest = 256 * kMiB;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return static_cast<std::size_t>(kLowest);
  // Dividing first keeps the product from reaching the full memory size and loses at most three
  // pages: 131072 pages of 4096 bytes give 32768 * 4096, or 128 MiB, which the clamp leaves as it
  // is.
  const std::uint64_t quarter =
      static_cast<std::uint64_t>(pages) / 4 * static_cast<std::uint64_t>(page_size);
  return static_cast<std::size_t>(std::clamp(quarter, kLowest, kHighest));
}

std::size_t effective_memory_budget(std::size_t requested) {
  if (requested == 0) return default_memory_budget();
  return std::max(requested, kMinMemoryBudget);
}

std::size_t effective_threads(std::size_t requested) {
  return requested != 0 ? requested : available_processors();
}

std::size_t pool_workers(std::size_t threads) {
  return threads <= 1 ? 0 : threads;
}

}  // namespace kelvorin
