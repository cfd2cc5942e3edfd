#include "sort/block_slabs.h"

#include <new>

#include "sort/huge_pages.h"

namespace kelvorin {

std::shared_ptr<BlockSlabs> BlockSlabs::make() {
  return std::shared_ptr<BlockSlabs>(new BlockSlabs());
}

BlockSlabs::~BlockSlabs() {
  for (char* slab : free_) free_huge(slab);
}

std::shared_ptr<char> BlockSlabs::take(std::size_t bytes) {
  if (bytes > kSlabBytes) {
    return std::shared_ptr<char>(static_cast<char*>(allocate_huge(bytes)),
                                 [](char* slab) { free_huge(slab); });
  }
  char* slab = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      slab = free_.back();
      free_.pop_back();
    }
  }
  if (slab == nullptr) slab = static_cast<char*>(allocate_huge(kSlabBytes));
  // Should the control block fail, the deleter gives the slab back.
  return std::shared_ptr<char>(slab, [self = shared_from_this()](char* s) { self->give_back(s); });
}

void BlockSlabs::give_back(char* slab) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    free_.push_back(slab);
  } catch (const std::bad_alloc&) {
    free_huge(slab);
  }
}

}  // namespace kelvorin
