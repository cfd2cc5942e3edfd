// An in-memory file between two threads: what one side appends the other
// reads back in order, through a few blocks of bounded size, so that a
// producer (the merge) and a consumer (the compaction) run side by side
// without a file between them.
#pragma once

#include <cstddef>
#include <memory>

#include "records/files/env.h"

namespace kelvorin {

class BlockPipe {
 public:
  // Appends wait while `max_blocks` blocks are waiting to be read.
  explicit BlockPipe(std::size_t max_blocks = 4);
  ~BlockPipe();
  BlockPipe(const BlockPipe&) = delete;
  BlockPipe& operator=(const BlockPipe&) = delete;

  // The writing end. Once the reading end has gone, appends succeed and the
  // bytes are dropped: the writer finishes its work, and whoever closed the
  // reading end reports why. Destroyed without close(), or after abort(), the
  // reader sees EPIPE instead of an end of file.
  std::unique_ptr<WritableFile> writer();
  // The reading end: blocks until bytes come, the writer closes (the end of
  // the file) or the writer is abandoned (EPIPE).
  std::unique_ptr<SequentialFile> reader();

  // The writer's work is void (its side failed): the reader gets EPIPE from
  // now on, even where bytes are still waiting. Safe from any thread.
  void abort();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kelvorin
