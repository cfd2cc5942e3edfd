/*
 * Passes bytes from a writing thread to a reading thread through a bounded queue of blocks in
 * memory. The pipe and its two ends share one State, which lives until the last of them lets go,
 * and its mutex guards all its fields. append waits on writable while the queue is full, read
 * waits on readable while it is empty, and closing one end wakes the other.
 */
#include "records/files/block_pipe.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorin {

struct BlockPipe::State {
  std::size_t max_blocks = 4;
  std::mutex mutex;
  std::condition_variable readable;  // a block came, or the writer ended
  std::condition_variable writable;  // a block was taken, or the reader went
  std::deque<std::string> blocks;
  std::vector<std::string> spare;  // taken blocks, kept for their capacity
  std::size_t offset = 0;          // bytes of blocks.front() already read
  bool closed = false;             // the writer ended with close()
  bool aborted = false;            // the writer's work is void
  bool reader_gone = false;
};

namespace {

// The most bytes of one block: a TextWriter's buffer.
constexpr std::size_t kMostBlockBytes = std::size_t{1} << 17;

class PipeWriter final : public WritableFile {
 public:
  explicit PipeWriter(std::shared_ptr<BlockPipe::State> state) : state_(std::move(state)) {}
  ~PipeWriter() override {
    // Destroyed without close(), the data may be incomplete, so the reader must get EPIPE and not
    // a clean end of file.
    if (!ended_) end(true);
  }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // A large append (a long line) goes in blocks of kMostBlockBytes: the pipe
  // never holds a second copy of it.
  IoStatus append(std::string_view bytes) override {
    BlockPipe::State& s = *state_;
    while (!bytes.empty()) {
      // An append of 300000 bytes goes as pieces of 131072, 131072 and 37856. The lock is taken
      // afresh for each, so the reader can empty blocks in between.
      const std::string_view piece = bytes.substr(0, kMostBlockBytes);
      bytes.remove_prefix(piece.size());
      std::unique_lock lock(s.mutex);
      s.writable.wait(lock, [&s] { return s.reader_gone || s.blocks.size() < s.max_blocks; });
      if (s.reader_gone) return {};
      std::string block;
      // Blocks the reader has emptied come back here, so assign can copy into memory already
      // allocated.
      if (!s.spare.empty()) {
        block = std::move(s.spare.back());
        s.spare.pop_back();
      }
      block.assign(piece);
      s.blocks.push_back(std::move(block));
      s.readable.notify_one();
    }
    return {};
  }

  IoStatus close() override {
    if (!ended_) end(false);
    return {};
  }

 private:
  void end(bool abandoned) {
    ended_ = true;
    const std::lock_guard lock(state_->mutex);
    if (abandoned) state_->aborted = true;
    state_->closed = true;
    state_->readable.notify_all();
  }

  std::shared_ptr<BlockPipe::State> state_;
  bool ended_ = false;
};

class PipeReader final : public SequentialFile {
 public:
  explicit PipeReader(std::shared_ptr<BlockPipe::State> state) : state_(std::move(state)) {}
  ~PipeReader() override { (void)close(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    BlockPipe::State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.readable.wait(lock, [&s] { return s.aborted || s.closed || !s.blocks.empty(); });
    // Tested before the queue, so that blocks still waiting are not handed out after an abort.
    if (s.aborted) return IoStatus::error(EPIPE);
    if (s.blocks.empty()) return {};  // closed: the end of the file
    std::string& front = s.blocks.front();
    // A 100-byte block read through a 7-byte buffer takes fourteen reads of 7 and one of 2; only
    // then does it leave the queue and make room.
    count = std::min(capacity, front.size() - s.offset);
    std::memcpy(buffer, front.data() + s.offset, count);
    s.offset += count;
    if (s.offset == front.size()) {
      s.offset = 0;
      s.spare.push_back(std::move(front));
      s.blocks.pop_front();
      s.writable.notify_one();
    }
    return {};
  }

  IoStatus close() override {
    // The destructor calls close again after an explicit one and finds no state. For the same
    // reason read must not be called after close.
    if (state_ == nullptr) return {};
    {
      const std::lock_guard lock(state_->mutex);
      state_->reader_gone = true;
      state_->blocks.clear();
      state_->spare.clear();
      state_->writable.notify_all();
    }
    state_.reset();
    return {};
  }

 private:
  std::shared_ptr<BlockPipe::State> state_;
};

}  // namespace

BlockPipe::BlockPipe(std::size_t max_blocks) : state_(std::make_shared<State>()) {
  // With room for no blocks, append would wait until the reader went, so the least is one.
  state_->max_blocks = std::max<std::size_t>(max_blocks, 1);
}

BlockPipe::~BlockPipe() = default;

std::unique_ptr<WritableFile> BlockPipe::writer() {
  return std::make_unique<PipeWriter>(state_);
}

std::unique_ptr<SequentialFile> BlockPipe::reader() {
  return std::make_unique<PipeReader>(state_);
}

void BlockPipe::abort() {
  const std::lock_guard lock(state_->mutex);
  state_->aborted = true;
  // A writer waiting for room is not woken here; it goes on once the reader closes its end.
  state_->readable.notify_all();
}

}  // namespace kelvorin
