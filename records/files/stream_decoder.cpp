/*
 * Recognizes a compressed stream by its leading bytes and decodes it through one common step
 * interface. Each decode() points the library at the caller's buffers, runs it once and reports
 * how far it got; the caller comes back with the bytes not consumed. The library state lives from
 * call to call, so the pieces must arrive in order. Library results are sorted into member end,
 * out of memory and damage, and lack of progress is mostly no error. After a member end, restart()
 * prepares the same decoder for the next member.
 */
#include "records/files/stream_decoder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace kelvorin {
namespace {

// The libraries count in unsigned int; pieces are kept below that.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// A plain cast of 4 GiB would give 0. Clamped, a 3 GiB input is offered as 1 GiB, and the rest
// simply stays unconsumed for later calls.
unsigned int piece(std::size_t size) {
  return static_cast<unsigned int>(std::min(size, kMaxPiece));
}

// substr() stops at the end of `bytes`, so input shorter than the magic compares unequal and needs
// no length check.
bool starts_with(std::string_view bytes, std::string_view magic) {
  return bytes.substr(0, magic.size()) == magic;
}

// zlib, taking gzip members only (a raw deflate or zlib stream is no input).
class GzipDecoder final : public StreamDecoder {
 public:
  // Adding 16 to the window bits is zlib's way to ask for the gzip wrapper alone.
  GzipDecoder() { ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~GzipDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  bool ready() const { return ready_; }

  // The end-of-input flag is not used: data that stops inside a member gives no error here, only
  // no member_end, which the caller has to notice.
  Step decode(std::string_view in, bool, char* out, std::size_t capacity) override {
    Step step;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = piece(in.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = piece(capacity);
    // Taken after the clamp, since consumed and produced must be counted from what zlib was
    // offered, not from the full sizes.
    const unsigned int in_before = stream_.avail_in;
    const unsigned int out_before = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    step.consumed = in_before - stream_.avail_in;
    step.produced = out_before - stream_.avail_out;
    if (result == Z_STREAM_END) {
      step.member_end = true;
    } else if (result == Z_MEM_ERROR) {
      step.out_of_memory = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      // Z_BUF_ERROR does not come here: it means only that no progress was possible without more
      // input or more room.
      step.error = "damaged gzip data";
    }
    return step;
  }

  // Keeps the memory zlib already allocated, so a file of many small members does not pay for a
  // new setup at each.
  bool restart() override { return inflateReset(&stream_) == Z_OK; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  ZstdDecoder() : context_(ZSTD_createDCtx()) {}
  // Freeing a null context does nothing, so a failed setup needs no check.
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  bool ready() const { return context_ != nullptr; }

  Step decode(std::string_view in, bool, char* out, std::size_t capacity) override {
    Step step;
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out, capacity, 0};
    // The result is an error code, 0 once a frame is decoded and fully flushed, or otherwise a
    // hint of the input wanted next. If a frame ends at byte 60 of 100, consumed is 60 and
    // member_end is set; the other 40 belong to the next frame.
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    step.consumed = input.pos;
    step.produced = output.pos;
    if (ZSTD_isError(result)) {
      if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) {
        step.out_of_memory = true;
      } else {
        step.error = "damaged zstd data";
      }
    } else if (result == 0) {
      step.member_end = true;
    }
    return step;
  }

  bool restart() override {
    return !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
  }

 private:
  ZSTD_DCtx* context_;
};

// liblzma reads concatenated .xz streams itself; its end comes only once the
// input has ended.
class XzDecoder final : public StreamDecoder {
 public:
  XzDecoder() { ready_ = start(); }
  ~XzDecoder() override { lzma_end(&stream_); }
  bool ready() const { return ready_; }

  // Once input_ended has been passed as true it must stay true, with `in` holding exactly the
  // bytes left over: liblzma answers a change with LZMA_PROG_ERROR, which would be reported as
  // damaged data.
  Step decode(std::string_view in, bool input_ended, char* out, std::size_t capacity) override {
    Step step;
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    // liblzma counts in size_t, so no clamp is needed here.
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = capacity;
    const lzma_ret result = lzma_code(&stream_, input_ended ? LZMA_FINISH : LZMA_RUN);
    step.consumed = in.size() - stream_.avail_in;
    step.produced = capacity - stream_.avail_out;
    if (result == LZMA_STREAM_END) {
      step.member_end = true;
    } else if (result == LZMA_MEM_ERROR) {
      step.out_of_memory = true;
    } else if (result == LZMA_BUF_ERROR && !input_ended) {
      // No progress possible yet: more input is needed.
    } else if (result != LZMA_OK) {
      // liblzma gives LZMA_BUF_ERROR only at the second call in a row without progress, so a
      // cut-off stream is reported one call after it stalls.
      step.error = result == LZMA_BUF_ERROR ? "the xz data ends early" : "damaged xz data";
    }
    return step;
  }

  bool restart() override {
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    return start();
  }

 private:
  // UINT64_MAX lifts the memory limit, so a stream with a large dictionary is not refused for its
  // size.
  bool start() { return lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ready_ = false;
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  bool ready() const { return ready_; }

  Step decode(std::string_view in, bool, char* out, std::size_t capacity) override {
    Step step;
    stream_.next_in = const_cast<char*>(in.data());
    stream_.avail_in = piece(in.size());
    stream_.next_out = out;
    stream_.avail_out = piece(capacity);
    const unsigned int in_before = stream_.avail_in;
    const unsigned int out_before = stream_.avail_out;
    // Returns BZ_OK also when it runs out of input or room, so unlike zlib it needs no exception
    // for lack of progress.
    const int result = BZ2_bzDecompress(&stream_);
    step.consumed = in_before - stream_.avail_in;
    step.produced = out_before - stream_.avail_out;
    if (result == BZ_STREAM_END) {
      step.member_end = true;
    } else if (result == BZ_MEM_ERROR) {
      step.out_of_memory = true;
    } else if (result != BZ_OK) {
      step.error = "damaged bzip2 data";
    }
    return step;
  }

  // libbz2 has no reset, so the state is freed and set up anew. ready_ follows the new setup so
  // that the destructor does not end a state that was never made.
  bool restart() override {
    BZ2_bzDecompressEnd(&stream_);
    stream_ = bz_stream{};
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return ready_;
  }

 private:
  bz_stream stream_{};
  bool ready_ = false;
};

// On failure the half-made decoder is destroyed here, so each destructor must cope with a setup
// that did not succeed.
template <typename Decoder>
std::unique_ptr<StreamDecoder> made() {
  auto decoder = std::make_unique<Decoder>();
  if (!decoder->ready()) return nullptr;
  return decoder;
}

}  // namespace

Compression compression_of(std::string_view first_bytes) {
  using namespace std::string_view_literals;
  if (starts_with(first_bytes, "\x1F\x8B"sv)) return Compression::kGzip;
  if (starts_with(first_bytes, "\x28\xB5\x2F\xFD"sv)) return Compression::kZstd;
  // The literal is split because \xFD7 would be read as one hex escape. The sv suffix keeps the
  // closing zero byte in the length; a plain C string would end before it.
  if (starts_with(first_bytes,
                  "\xFD"
                  "7zXZ\x00"sv))
    return Compression::kXz;
  // Ten bytes are "BZh", the level digit and a six-byte magic; the size test also guards the index
  // 3. "BZh9 is a name" passes the digit test but fails the magic and stays plain.
  if (first_bytes.size() >= 10 && starts_with(first_bytes, "BZh"sv) && first_bytes[3] >= '1' &&
      first_bytes[3] <= '9') {
    const std::string_view block = first_bytes.substr(4, 6);
    // A compressed block (the digits of pi) or the end of an empty stream (of sqrt(pi)).
    if (block == "\x31\x41\x59\x26\x53\x59"sv || block == "\x17\x72\x45\x38\x50\x90"sv) {
      return Compression::kBzip2;
    }
  }
  return Compression::kNone;
}

std::string_view compression_name(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kZstd:
      return "zstd";
    case Compression::kXz:
      return "xz";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kNone:
      break;
  }
  return "plain";
}

// kNone gives nullptr too, the same value as a failed setup, so callers must sort out plain input
// first.
std::unique_ptr<StreamDecoder> make_decoder(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
      return made<GzipDecoder>();
    case Compression::kZstd:
      return made<ZstdDecoder>();
    case Compression::kXz:
      return made<XzDecoder>();
    case Compression::kBzip2:
      return made<Bzip2Decoder>();
    case Compression::kNone:
      break;
  }
  return nullptr;
}

}  // namespace kelvorin
