#include "sort/cut_merge.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

#include "records/files/text_file.h"
#include "records/reasons.h"
#include "sort/key_codec.h"

namespace kelvorin {
namespace {

// A block start as a candidate point: its first record's place in the
// merge's order, and the records of its block.
struct Candidate {
  const RunBlock* block;
  int input;
  std::int64_t records;
};

int compare_keys(const RunBlock& a, const MergeCut& b) {
  return compare_run_keys(a.prefix, a.keys, b.prefix, b.keys);
}

// One range of the merge, from its task to the writer.
struct Slot {
  RangeOutput out;
  MergeCode code = MergeCode::kOk;
  std::string reason;
  std::exception_ptr error;
  bool done = false;
};

}  // namespace

bool can_cut(std::span<const MergeInput> inputs) {
  return std::all_of(inputs.begin(), inputs.end(), [](const MergeInput& input) {
    return input.index != nullptr && input.records >= 0;
  });
}

std::vector<MergeCut> plan_cuts(std::span<const MergeInput> inputs, std::size_t ranges) {
  std::vector<Candidate> candidates;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const RunIndex& index = *inputs[i].index;
    for (std::size_t b = 0; b < index.size(); ++b) {
      const std::int64_t end = b + 1 < index.size() ? index[b + 1].first : inputs[i].records;
      candidates.push_back(
          {&index[b], static_cast<int>(i), std::max<std::int64_t>(end - index[b].first, 0)});
    }
    total += inputs[i].records;
  }
  std::vector<MergeCut> cuts;
  if (ranges < 2 || total == 0) return cuts;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    const int order =
        compare_run_keys(a.block->prefix, a.block->keys, b.block->prefix, b.block->keys);
    if (order != 0) return order < 0;
    if (a.input != b.input) return a.input < b.input;
    return a.block->first < b.block->first;
  });
  const double per_range = static_cast<double>(total) / static_cast<double>(ranges);
  std::int64_t before = 0;      // records of the candidates ahead of this one
  std::int64_t key_before = 0;  // the same at the first candidate of its keys
  for (std::size_t c = 0; c < candidates.size() && cuts.size() + 1 < ranges; ++c) {
    const RunBlock& block = *candidates[c].block;
    if (c == 0 || compare_run_keys(block.prefix, block.keys, candidates[c - 1].block->prefix,
                                   candidates[c - 1].block->keys) != 0) {
      key_before = before;
    }
    if (static_cast<double>(before) >= per_range * static_cast<double>(cuts.size() + 1)) {
      // Before every record of the keys, unless they fill more than half a
      // range up to here: then at this block, among equal keys.
      const bool between = static_cast<double>(before - key_before) <= per_range / 2;
      if (between && (cuts.empty() || compare_keys(block, cuts.back()) > 0)) {
        cuts.push_back({block.prefix, block.keys, -1, 0});
      } else if (!between) {
        cuts.push_back({block.prefix, block.keys, candidates[c].input, block.first});
      }
    }
    before += candidates[c].records;
  }
  return cuts;
}

MergeCode cut_merge(Env& env, std::span<const MergeInput> inputs, const MergeOutput& output,
                    const KeyTable& keys, Console& console, const std::atomic<bool>* stop,
                    TaskPool& pool, std::size_t range_bytes, std::size_t at_once,
                    std::string& reason, MergeWritten& written) {
  written = MergeWritten{};
  console_printf(console, "merge outfile=%s\n",
                 (output.name.empty() ? output.path : output.name).c_str());
  // Text into the writer, or whole ranges to the sink without a copy.
  TextWriter* const writer = output.records == nullptr ? output.writer : nullptr;
  std::uint64_t bytes = 0;
  std::int64_t total = 0;
  for (const MergeInput& input : inputs) {
    bytes += input.bytes;
    total += input.records;
  }
  if (range_bytes == 0) range_bytes = kDefaultRangeBytes;
  const std::size_t threads = pool.workers() + 1;
  const std::size_t ranges =
      std::max<std::size_t>(static_cast<std::size_t>(bytes / range_bytes), 4 * threads);
  const std::vector<MergeCut> cuts = plan_cuts(inputs, ranges);
  const std::size_t count = cuts.size() + 1;
  const KeyCodec codec(keys);
  const std::string line_end(writer != nullptr ? writer->line_end() : "\n");
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<bool> halt{false};  // a range failed: the ranges not started yet are not
  ReadBuffers buffers;
  TaskGroup tasks(&pool);
  // The texts of ranges written are kept for ranges to come: their memory is
  // taken once.
  std::vector<std::string> spare;
  const auto post = [&](std::size_t r) {
    if (!spare.empty()) {
      slots[r].out.text = std::move(spare.back());
      spare.pop_back();
    }
    tasks.run([&, r] {
      Slot& slot = slots[r];
      if (halt.load(std::memory_order_relaxed)) {
        slot.code = MergeCode::kStopped;
      } else {
        try {
          slot.code = merge_range(env, inputs, r > 0 ? &cuts[r - 1] : nullptr,
                                  r < cuts.size() ? &cuts[r] : nullptr, codec, line_end, stop,
                                  slot.reason, slot.out, &buffers);
        } catch (...) {
          slot.error = std::current_exception();
        }
      }
      const std::lock_guard lock(mutex);
      slot.done = true;
      done.notify_all();
    });
  };

  // Inputs that never had a record end before the first write; then each
  // input's end comes after its last record, but the one that ends last.
  for (const MergeInput& input : inputs) {
    if (input.records == 0 && total > 0) console_printf(console, "%s EOF\n", input.path.c_str());
  }
  // Every input empty: the first one is named as the one that ended.
  if (total == 0 && !inputs.empty()) console_printf(console, "%s EOF\n", inputs[0].path.c_str());
  std::optional<std::size_t> last_ended;
  MergeCode result = MergeCode::kOk;
  std::exception_ptr error;
  const std::size_t in_flight = std::max<std::size_t>(at_once, 1);
  std::size_t posted = 0;
  for (std::size_t r = 0; r < count; ++r) {
    for (; posted < count && posted < r + in_flight; ++posted) post(posted);
    {
      std::unique_lock lock(mutex);
      while (!slots[r].done) {
        lock.unlock();
        const bool ran = pool.run_one(&tasks);
        lock.lock();
        if (!ran) done.wait(lock, [&] { return slots[r].done; });
      }
    }
    Slot& slot = slots[r];
    if (slot.error) {
      error = slot.error;
      break;
    }
    for (const std::size_t input : slot.out.ended) {
      if (last_ended) console_printf(console, "%s EOF\n", inputs[*last_ended].path.c_str());
      last_ended = input;
    }
    written.records += slot.out.records;
    if (slot.code != MergeCode::kOk) {
      // As one merge fails: what it had written, every input that ended
      // before the failure named, and the failure.
      if (last_ended) console_printf(console, "%s EOF\n", inputs[*last_ended].path.c_str());
      if (writer != nullptr) (void)writer->write_verbatim(slot.out.text);
      result = slot.code;
      reason = std::move(slot.reason);
      if (result == MergeCode::kOpenFailed && slot.out.unopened != nullptr) {
        console_printf(console, "Merge open error %s\n", slot.out.unopened->path.c_str());
      }
      break;
    }
    if (writer == nullptr) {
      if (slot.out.records > 0) output.records->take(slot.out.text, slot.out.records);
    } else if (!writer->write_verbatim(slot.out.text)) {
      result = MergeCode::kWriteFailed;
      reason = reasons::cannot_write(output.path, writer->error());
      break;
    }
    slot.out.text.clear();
    spare.push_back(std::move(slot.out.text));
    slot.out = RangeOutput{};
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      result = MergeCode::kStopped;
      break;
    }
  }
  halt.store(true, std::memory_order_relaxed);
  tasks.wait();
  if (error) std::rethrow_exception(error);
  if (result != MergeCode::kOk) return result;
  if (writer != nullptr && !writer->close()) {
    reason = reasons::cannot_write(output.path, writer->error());
    return MergeCode::kWriteFailed;
  }
  console_printf(console, "merge=%" PRId64 "\n", written.records);
  return MergeCode::kOk;
}

}  // namespace kelvorin
