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

  // `bytes` in the slab the chunks fill one after the other, or in a slab of
  // its own when more than kSlabBytes (not kept for reuse): the part keeps
  // its slab while it, or a copy, lives. Any thread; throws std::bad_alloc.
  std::shared_ptr<char> place(std::size_t bytes);

 private:
  BlockSlabs() = default;
  // A slab of kSlabBytes, from those given back when there is one.
  std::shared_ptr<char> take_locked();
  void give_back(char* slab) noexcept;

  std::mutex mutex_;
  std::vector<char*> free_;
  std::shared_ptr<char> current_;  // the slab being filled
  std::size_t used_ = 0;           // of current_
};

}  // namespace kelvorin
