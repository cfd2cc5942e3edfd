// Memory for the records that input chunks store off the reading thread and
// batches then hold (RunBuffer::adopt): slabs of one huge page, each given
// out again once no batch and no chunk holds it, so that batch after batch
// is stored in memory already touched, in huge pages, as the batch's own
// chunks are.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvorin {

class BlockSlabs : public std::enable_shared_from_this<BlockSlabs> {
 public:
  static constexpr std::size_t kSlabBytes = std::size_t{2} << 20;

  // Made shared: every slab given out keeps its maker.
  static std::shared_ptr<BlockSlabs> make();
  ~BlockSlabs();
  BlockSlabs(const BlockSlabs&) = delete;
  BlockSlabs& operator=(const BlockSlabs&) = delete;

  // A slab of kSlabBytes, or of `bytes` when more (such a slab is not kept
  // for reuse). Any thread; throws std::bad_alloc.
  std::shared_ptr<char> take(std::size_t bytes);

 private:
  BlockSlabs() = default;
  void give_back(char* slab) noexcept;

  std::mutex mutex_;
  std::vector<char*> free_;
};

}  // namespace kelvorin
