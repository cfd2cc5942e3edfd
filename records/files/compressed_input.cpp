/*
 * Opens an input file and gives its contents as plain bytes, whether stored plain or as gzip,
 * zstd, xz or bzip2. open_input wraps the raw file in an InputFile, which at the first read, info
 * or rewind takes the leading bytes and chooses by them. PrefixedFile serves those bytes and then
 * the rest of the file; DecompressingFile feeds them and what follows through a StreamDecoder. A
 * failure to start or to decompress is kept and returned again by later calls.
 */
#include "records/files/compressed_input.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "records/files/stream_decoder.h"

namespace kelvorin {
namespace {

constexpr std::size_t kInputBlock = std::size_t{1} << 17;

const char* ends_early(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
      return "the gzip data ends early";
    case Compression::kZstd:
      return "the zstd data ends early";
    case Compression::kXz:
      return "the xz data ends early";
    case Compression::kBzip2:
    case Compression::kNone:
      break;
  }
  return "the bzip2 data ends early";
}

// Reads until `bytes` holds `size` bytes or the file ends.
IoStatus read_start(SequentialFile& file, std::string& bytes, std::size_t size) {
  bytes.resize(size);
  std::size_t have = 0;
  // One read may give fewer bytes than asked for, so only a count of 0 ends the loop early. A file
  // shorter than `size` leaves `bytes` cut to what there was, possibly empty.
  while (have < size) {
    std::size_t got = 0;
    if (const IoStatus status = file.read(bytes.data() + have, size - have, got); !status.ok()) {
      return status;
    }
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return {};
}

// A plain file whose first bytes were read to look at them: they come first.
class PrefixedFile final : public SequentialFile {
 public:
  PrefixedFile(std::unique_ptr<SequentialFile> file, std::string prefix)
      : file_(std::move(file)), prefix_(std::move(prefix)) {}

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (served_ == prefix_.size()) return file_->read(buffer, capacity, count);
    const std::size_t part = std::min(capacity, prefix_.size() - served_);
    std::memcpy(buffer, prefix_.data() + served_, part);
    served_ += part;
    count = part;
    // With 4 prefix bytes left and room for 10, the 4 are copied and up to 6 more come from the
    // file in the same call.
    if (served_ < prefix_.size() || part == capacity) return {};
    // The rest of the caller's block straight from the file.
    std::size_t more = 0;
    const IoStatus status = file_->read(buffer + part, capacity - part, more);
    if (!status.ok()) return status;
    count += more;
    return {};
  }
  IoStatus close() override { return file_->close(); }
  IoStatus info(FileInfo& info) override { return file_->info(info); }
  // The file gives its first bytes again itself.
  IoStatus rewind() override {
    if (IoStatus status = file_->rewind(); !status.ok()) return status;
    // Marks the prefix as spent, since the rewound file would otherwise give those bytes a second
    // time. If the rewind fails, the position in the prefix stays as it was.
    served_ = prefix_.size();
    return {};
  }

 private:
  std::unique_ptr<SequentialFile> file_;
  std::string prefix_;
  std::size_t served_ = 0;
};

class DecompressingFile final : public SequentialFile {
 public:
  DecompressingFile(std::unique_ptr<SequentialFile> file, std::unique_ptr<StreamDecoder> decoder,
                    Compression compression, std::string start)
      : file_(std::move(file)),
        decoder_(std::move(decoder)),
        compression_(compression),
        input_(std::move(start)) {
    end_ = input_.size();
  }

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    // A failure is final: the decoder is not called again after it.
    if (!failure_.ok()) return failure_;
    bool stalled = false;
    while (count < capacity) {
      // More input is needed when all of it has been taken, or when the decoder could do nothing
      // with what is left, such as a header cut in two.
      if (begin_ == end_ || stalled) {
        if (file_ended_) {
          // The decoder was called with file_ended_ set and still neither took nor gave a byte, so
          // the member is cut short. Without a stall it gets one more call on empty input, to give
          // out what it still holds.
          if (stalled) return fail(IoStatus::error(EBADMSG, ends_early(compression_)));
        } else {
          // Hand over what there is before waiting on the file for more.
          if (count > 0) break;
          if (const IoStatus status = refill(); !status.ok()) return fail(status);
          stalled = false;
          continue;
        }
      }
      const std::string_view in(input_.data() + begin_, end_ - begin_);
      if (member_ended_) {
        if (in.empty()) break;  // file_ended_: the whole stream is read
        // Compressed files may be joined end to end; the decoder starts afresh only when bytes
        // follow the end of a member.
        if (!decoder_->restart()) return fail(IoStatus::error(ENOMEM));
        member_ended_ = false;
      }
      const StreamDecoder::Step step =
          decoder_->decode(in, file_ended_, buffer + count, capacity - count);
      begin_ += step.consumed;
      count += step.produced;
      if (step.out_of_memory) return fail(IoStatus::error(ENOMEM));
      if (step.error != nullptr) return fail(IoStatus::error(EBADMSG, step.error));
      // Tested before the stall: a step that ends a member is progress, even if it took and gave
      // nothing.
      if (step.member_end) {
        member_ended_ = true;
      } else if (step.consumed == 0 && step.produced == 0) {
        stalled = true;
      }
    }
    // For a capacity above 0, count is 0 here only at the end of the stream, which is how callers
    // recognise it.
    return {};
  }

  IoStatus close() override { return file_->close(); }

 private:
  IoStatus fail(IoStatus status) {
    failure_ = status;
    return status;
  }

  // Keeps the bytes not yet taken and reads more behind them.
  IoStatus refill() {
    // With begin_ 90 and end_ 100, the last 10 bytes move to the front and the new block is read
    // in behind them at 10. This changes the buffer, so read makes its view of the input anew on
    // each turn.
    input_.erase(0, begin_);
    end_ -= begin_;
    begin_ = 0;
    input_.resize(end_ + kInputBlock);
    std::size_t got = 0;
    const IoStatus status = file_->read(input_.data() + end_, kInputBlock, got);
    end_ += got;
    input_.resize(end_);
    if (status.ok() && got == 0) file_ended_ = true;
    return status;
  }

  std::unique_ptr<SequentialFile> file_;
  std::unique_ptr<StreamDecoder> decoder_;
  Compression compression_;
  std::string input_;
  // The bytes of input_ from begin_ up to end_ have been read but not yet decoded.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool file_ended_ = false;
  bool member_ended_ = false;
  IoStatus failure_;
};

// Looks at the first bytes when first asked (a failure to read them is a
// read failure, as any other), then reads through what they call for.
class InputFile final : public SequentialFile {
 public:
  explicit InputFile(std::unique_ptr<SequentialFile> file) : file_(std::move(file)) {}

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (const IoStatus status = start(); !status.ok()) return status;
    return contents_->read(buffer, capacity, count);
  }

  // Once contents_ exists it owns the raw file and file_ is null. Before the first use, or after a
  // failed start, file_ is still here to be closed.
  IoStatus close() override { return contents_ != nullptr ? contents_->close() : file_->close(); }

  // A plain file's own; the size of compressed data tells nothing of its contents.
  IoStatus info(FileInfo& info) override {
    if (const IoStatus status = start(); !status.ok()) return status;
    return contents_->info(info);
  }
  IoStatus rewind() override {
    if (const IoStatus status = start(); !status.ok()) return status;
    return contents_->rewind();
  }

 private:
  IoStatus start() {
    // The look happens once: a second would take bytes from further on in the file for its start.
    if (contents_ != nullptr || !started_.ok()) return started_;
    std::string first;
    started_ = read_start(*file_, first, kCompressionMagicSize);
    if (!started_.ok()) return started_;
    const Compression compression = compression_of(first);
    if (compression == Compression::kNone) {
      contents_ = std::make_unique<PrefixedFile>(std::move(file_), std::move(first));
      return started_;
    }
    std::unique_ptr<StreamDecoder> decoder = make_decoder(compression);
    if (decoder == nullptr) return started_ = IoStatus::error(ENOMEM);
    contents_ = std::make_unique<DecompressingFile>(std::move(file_), std::move(decoder),
                                                    compression, std::move(first));
    return started_;
  }

  std::unique_ptr<SequentialFile> file_;
  std::unique_ptr<SequentialFile> contents_;
  IoStatus started_;
};

}  // namespace

IoStatus open_input(Env& env, const std::filesystem::path& path,
                    std::unique_ptr<SequentialFile>& file) {
  std::unique_ptr<SequentialFile> raw;
  if (const IoStatus status = env.open_read(path, raw); !status.ok()) return status;
  // Nothing has been read yet: a path that cannot be opened fails above, while unreadable or
  // damaged contents show up in later calls. `file` is set only on success.
  file = std::make_unique<InputFile>(std::move(raw));
  return {};
}

}  // namespace kelvorin
