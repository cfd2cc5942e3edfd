/*
 * Checks that cut_merge gives what one merge_files gives: each case writes sorted work files with
 * their indexes, merges them both ways and compares result, reason, console text, output bytes and
 * record count at once. The fixture holds the inputs and indexes side by side, so a case that
 * starts afresh clears both before it adds files. Damage is done to the files, the counts or the
 * stop flag after writing and before either merge, so that both meet the same state. A further
 * case looks at the planned ranges alone, without the pool.
 */
#include "sort/cut_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "records/files/console.h"
#include "records/keys/key_table.h"
#include "records/task_pool.h"
#include "sort/run_buffer.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::TestDir;

// The sixteen numbers are the same for each file, so a work file put in another's place differs
// from the owner expected there in `number` alone.
RunFileOwner owner(std::int64_t number) {
  return {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3}, number};
}

KeyTable text_key() {
  KeyTable keys = initial_key_table();
  keys.keyptr[0] = 0;
  keys.attr[0] = KeyAttribute::kCharacter;
  return keys;
}

// What a merge gave: its result, reason, console lines and output.
struct Merged {
  MergeCode code = MergeCode::kOk;
  std::string reason;
  std::string console;
  std::string output;
  std::int64_t records = 0;
  // Compares every field, so one EXPECT_EQ covers the text on the console and the order of equal
  // keys in the output as well.
  bool operator==(const Merged&) const = default;
};

// Gives the output's size in place of its bytes to keep a failure readable; two results that print
// alike can still differ in the output's bytes or in records.
std::ostream& operator<<(std::ostream& out, const Merged& merged) {
  return out << "code " << static_cast<int>(merged.code) << ", reason \"" << merged.reason
             << "\", console \"" << merged.console << "\", " << merged.output.size()
             << " output bytes";
}

class CutMergeTest : public ::testing::Test {
 public:  // to the cases' damage
  // Writes the lines, sorted by their first field (stably), as work file
  // `number` in blocks of about `block_bytes`, with its index.
  void add_input(std::vector<std::string> lines, std::size_t block_bytes = 64) {
    // Numbers follow the inputs held now: after inputs_.clear() they start at 0 again and the next
    // case uses the same file names.
    const auto number = static_cast<std::int64_t>(inputs_.size());
    std::vector<RunBuffer::Keys> keys(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string line = lines[i] + "\n";  // the codec keeps views into it
      codec_.split(line);
      RunBuffer::encode(codec_, keys[i]);
    }
    // Places are sorted rather than lines, so that keys[i] and lines[i] stay together; the sort is
    // stable because equal keys must keep the order of their lines.
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
      return compare_run_keys(keys[a].prefix, keys[a].encoded, keys[b].prefix, keys[b].encoded) < 0;
    });
    // The writer below is made with the bytes of all prefixes, so they are gathered before the
    // first record is written.
    PrefixBytes bytes;
    for (const RunBuffer::Keys& k : keys) bytes.add(k.prefix);
    const std::string name = "SORTWORK." + std::to_string(number);
    TextWriter writer(Env::real(), LineEnd::kLf);
    EXPECT_TRUE(writer.create(dir_ / name));
    RunIndex& index = indexes_.emplace_back();
    RunFileWriter out(writer, bytes, owner(number), &index, block_bytes);
    for (const std::size_t i : order) {
      EXPECT_TRUE(out.write({keys[i].prefix, lines[i], keys[i].encoded}));
    }
    EXPECT_TRUE(out.finish());
    EXPECT_TRUE(writer.close());
    inputs_.push_back({dir_ / name, static_cast<std::int64_t>(lines.size()), out.bytes(),
                       owner(number), nullptr});
    // The index is joined to its input here, since the entry above is made with a null one;
    // can_cut asks for an index in each input.
    for (std::size_t i = 0; i < inputs_.size(); ++i) inputs_[i].index = &indexes_[i];
  }

  Merged single() {
    return run([this](const MergeOutput& output, StringConsole& console, Merged& merged) {
      MergeWritten written;
      merged.code =
          merge_files(Env::real(), inputs_, output, keys_, console, stop_, merged.reason, written);
      merged.records = written.records;
    });
  }

  // With range_bytes 1, cut_merge asks plan_cuts for as many ranges as the inputs have bytes. A
  // range's share is then less than one record, so a cut falls at each block start but the first
  // in the merge's order: the finest cut the indexes allow.
  Merged cut(std::size_t range_bytes = 1, std::size_t at_once = 4) {
    return run([&](const MergeOutput& output, StringConsole& console, Merged& merged) {
      MergeWritten written;
      merged.code = cut_merge(Env::real(), inputs_, output, keys_, console, stop_, pool_,
                              range_bytes, at_once, merged.reason, written);
      merged.records = written.records;
    });
  }

  // The records each range of a cut into `ranges` holds.
  std::vector<std::int64_t> range_records(std::size_t ranges) {
    const std::vector<MergeCut> cuts = plan_cuts(inputs_, ranges);
    std::vector<std::int64_t> counts;
    // n cuts make n + 1 ranges: range r runs from cuts[r - 1] to cuts[r], and a null end leaves
    // the first and the last range open.
    for (std::size_t r = 0; r <= cuts.size(); ++r) {
      RangeOutput out;
      std::string reason;
      EXPECT_EQ(
          merge_range(Env::real(), inputs_, r > 0 ? &cuts[r - 1] : nullptr,
                      r < cuts.size() ? &cuts[r] : nullptr, codec_, "\n", nullptr, reason, out),
          MergeCode::kOk)
          << reason;
      counts.push_back(out.records);
    }
    return counts;
  }

  TestDir dir_;
  const KeyTable keys_ = text_key();
  // Declared after keys_, from which it is made.
  KeyCodec codec_{keys_};
  std::vector<MergeInput> inputs_;
  // A deque, because inputs_ points to its elements and these stay where they are when another is
  // added at the end.
  std::deque<RunIndex> indexes_;
  TaskPool pool_{Env::real(), 3};
  const std::atomic<bool>* stop_ = nullptr;

 private:
  Merged run(const std::function<void(const MergeOutput&, StringConsole&, Merged&)>& merge) {
    Merged merged;
    StringConsole console;
    // CR LF here, while the work files are written with LF, so that a range merged with the wrong
    // line end shows in the output's bytes.
    TextWriter writer(Env::real(), LineEnd::kCrLf);
    EXPECT_TRUE(writer.create(dir_ / "out"));
    MergeOutput output{dir_ / "out", "sorted", LineEnd::kCrLf};
    output.writer = &writer;
    merge(output, console, merged);
    (void)writer.close();
    merged.console = console.text();
    // Read only after the close above: cut_merge returns with the writer open when a range fails,
    // and what was written before the failure is compared too.
    merged.output = dir_.read("out");
    return merged;
  }
};

// Lines "key,input.place" of `count` keys drawn from `keys` distinct ones,
// the first of them `heavy` times in a hundred.
std::vector<std::string> lines(std::mt19937& random, int input, int count, int keys, int heavy,
                               const std::string& stem = "") {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    // With `heavy` 50, draws 0 to 49 of a hundred give key 0; the other draws can give it as well,
    // so its share is slightly above `heavy`.
    const bool is_heavy = static_cast<int>(random() % 100) < heavy;
    const int key = is_heavy ? 0 : static_cast<int>(random() % static_cast<unsigned>(keys));
    // Input and place make each line unique, so that equal keys merged in another order change the
    // output.
    out.push_back(stem + std::to_string(key) + "," + std::to_string(input) + "." +
                  std::to_string(i));
  }
  return out;
}

// The inputs cut into many ranges give back one merge's bytes and console
// lines, whatever the keys: distinct, one key for most records, every
// record one key, keys longer than the prefix, inputs with no record.
TEST_F(CutMergeTest, GivesOneMergesBytesAndLines) {
  struct Case {
    const char* what;
    int inputs;
    int records;
    int keys;
    int heavy;
    std::string stem;
    int empty_input;  // -1: none
  };
  // Put ahead of each key, so that the order is settled by the encoded keys and not by the prefix.
  const std::string long_stem(40, 'k');
  const Case cases[] = {
      {"distinct keys", 5, 300, 100000, 0, "", -1},
      {"one key for half the records", 6, 400, 50, 50, "", -1},
      {"every record one key", 3, 300, 1, 100, "", -1},
      {"keys past the prefix", 4, 200, 30, 30, long_stem, -1},
      {"an empty input among them", 4, 200, 40, 0, "", 2},
      {"every input empty", 3, 0, 1, 0, "", -1},
  };
  std::mt19937 random(26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inputs_.clear();
    indexes_.clear();
    for (int i = 0; i < c.inputs; ++i) {
      add_input(i == c.empty_input ? std::vector<std::string>()
                                   : lines(random, i, c.records, c.keys, c.heavy, c.stem));
    }
    const Merged one = single();
    ASSERT_EQ(one.code, MergeCode::kOk) << one.reason;
    EXPECT_EQ(cut(), one);
    // Larger ranges, with two at most merged or held at once, where the call above has four.
    EXPECT_EQ(cut(500, 2), one);
    if (c.records > 0) {
      // Shows that the results above came from many ranges and not from one uncut merge; with no
      // records plan_cuts gives no cuts, hence the condition.
      EXPECT_GT(plan_cuts(inputs_, 64).size(), 8u);
    }
  }
}

// Cuts lie between distinct keys; a key that holds half the records is cut
// too, so that no range holds much more than its share.
TEST_F(CutMergeTest, CutsBetweenKeysAndWithinAHeavyOne) {
  std::mt19937 random(7);
  for (int i = 0; i < 4; ++i) add_input(lines(random, i, 500, 1000, 0));
  // 2000 records over 1000 keys are about two a key, far below half a range (125 / 2), so each cut
  // lies between keys, which input -1 marks.
  for (const MergeCut& cut : plan_cuts(inputs_, 16)) EXPECT_EQ(cut.input, -1);
  std::vector<std::int64_t> counts = range_records(16);
  EXPECT_EQ(counts.size(), 16u);
  // Twice the even share: 2000 / 16 is 125, so a range must hold fewer than 250.
  EXPECT_LT(*std::max_element(counts.begin(), counts.end()), 2000 / 16 * 2);

  inputs_.clear();
  indexes_.clear();
  for (int i = 0; i < 4; ++i) add_input(lines(random, i, 500, 1000, 50));
  const std::vector<MergeCut> cuts = plan_cuts(inputs_, 16);
  // Key 0 now has about 1000 records, the share of eight ranges, so some cuts must fall inside it;
  // such a cut names the input of its block.
  EXPECT_TRUE(
      std::any_of(cuts.begin(), cuts.end(), [](const MergeCut& c) { return c.input >= 0; }));
  counts = range_records(16);
  // Left uncut, key 0 alone would put about 1000 records in one range, four times this bound.
  EXPECT_LT(*std::max_element(counts.begin(), counts.end()), 2000 / 16 * 2);
}

// A damaged or missing input fails the cut merge as it fails one merge: the
// same result, the reason naming the file and byte, and the same console
// lines; so does a stop.
TEST_F(CutMergeTest, FailsAsOneMerge) {
  struct Case {
    const char* what;
    std::function<void(CutMergeTest&)> damage;
    MergeCode code;
  };
  const auto bytes_of = [](CutMergeTest& t, int n) {
    return t.dir_.read("SORTWORK." + std::to_string(n));
  };
  const auto put = [](CutMergeTest& t, int n, const std::string& b) {
    t.dir_.write("SORTWORK." + std::to_string(n), b);
  };
  const Case cases[] = {
      {"a flipped byte in a middle block",
       [&](CutMergeTest& t) {
         std::string b = bytes_of(t, 1);
         // Flips one bit inside the sixth block of file 1; the file keeps its size, so only
         // reading that block can show the damage.
         b[static_cast<std::size_t>(t.indexes_[1][5].offset) + 20] ^= 1;
         put(t, 1, b);
       },
       MergeCode::kReadFailed},
      {"a flipped byte in the last block",
       [&](CutMergeTest& t) {
         std::string b = bytes_of(t, 2);
         b.back() ^= 1;
         put(t, 2, b);
       },
       MergeCode::kReadFailed},
      {"cut in its middle",
       [&](CutMergeTest& t) { put(t, 0, bytes_of(t, 0).substr(0, bytes_of(t, 0).size() / 2)); },
       MergeCode::kReadFailed},
      {"a byte more", [&](CutMergeTest& t) { put(t, 2, bytes_of(t, 2) + "x"); },
       MergeCode::kReadFailed},
      {"another of its files in its place", [&](CutMergeTest& t) { put(t, 1, bytes_of(t, 0)); },
       MergeCode::kReadFailed},
      {"a record fewer than written", [](CutMergeTest& t) { t.inputs_[1].records += 1; },
       MergeCode::kReadFailed},
      {"two damaged: the first read is named",
       [&](CutMergeTest& t) {
         // File 0 is damaged at its very end and file 2 in its first block. One merge meets file
         // 2's damage first, so the cut merge must name file 2 as well, even if the task of a
         // later range finds the other damage sooner.
         std::string b = bytes_of(t, 0);
         b.back() ^= 1;
         put(t, 0, b);
         b = bytes_of(t, 2);
         b[static_cast<std::size_t>(t.indexes_[2][0].offset) + 20] ^= 1;
         put(t, 2, b);
       },
       MergeCode::kReadFailed},
      {"missing", [](CutMergeTest& t) { std::filesystem::remove(t.dir_ / "SORTWORK.2"); },
       MergeCode::kOpenFailed},
      {"stopped",
       [](CutMergeTest& t) {
         // Static, since stop_ keeps its address after this function has returned.
         static const std::atomic<bool> stop{true};
         t.stop_ = &stop;
       },
       MergeCode::kStopped},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inputs_.clear();
    indexes_.clear();
    stop_ = nullptr;
    // Files of many blocks, so that ranges before the damaged one are written first and their
    // output and EOF lines count in the comparison.
    for (int i = 0; i < 3; ++i) add_input(lines(random, i, 5000, 300, 20), 256);
    c.damage(*this);
    const Merged one = single();
    EXPECT_EQ(one.code, c.code) << one.reason;
    EXPECT_EQ(cut(), one);
    EXPECT_EQ(cut(20000, 3), one);
  }
}

}  // namespace
}  // namespace kelvorin
