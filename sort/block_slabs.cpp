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

std::shared_ptr<char> BlockSlabs::place(std::size_t bytes) {
  if (bytes > kSlabBytes) {
    return std::shared_ptr<char>(static_cast<char*>(allocate_huge(bytes)),
                                 [](char* slab) { free_huge(slab); });
  }
  // The full slab is let go after the lock: if nothing else holds it, it
  // comes back through give_back(), which takes the lock.
  std::shared_ptr<char> full;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (current_ == nullptr || kSlabBytes - used_ < bytes) {
    full = std::move(current_);
    current_ = take_locked();
    used_ = 0;
  }
  std::shared_ptr<char> part(current_, current_.get() + used_);
  used_ += bytes;
  return part;
}

std::shared_ptr<char> BlockSlabs::take_locked() {
  char* slab = nullptr;
  if (!free_.empty()) {
    slab = free_.back();
    free_.pop_back();
  } else {
    slab = static_cast<char*>(allocate_huge(kSlabBytes));
  }
  // A slab outliving its maker (held by a batch, or by current_ while the
  // maker goes) is freed; should the control block fail, the deleter runs.
  return std::shared_ptr<char>(slab, [maker = weak_from_this()](char* s) {
    if (const std::shared_ptr<BlockSlabs> self = maker.lock()) {
      self->give_back(s);
    } else {
      free_huge(s);
    }
  });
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
