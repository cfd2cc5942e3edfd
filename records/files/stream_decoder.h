// The four compressed formats an input may come in, told apart by their
// first bytes, and one decoder for each over its Debian library (zlib,
// libzstd, liblzma, libbz2).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace kelvorin {

enum class Compression { kNone, kGzip, kZstd, kXz, kBzip2 };

// Bytes enough to tell the formats apart.
inline constexpr std::size_t kCompressionMagicSize = 10;

// The format the stream's first bytes (up to kCompressionMagicSize, fewer
// when the stream is shorter) announce; kNone for anything else. bzip2's
// "BZh" is taken only with its level digit and the magic of its first block,
// so a text that starts with "BZh" is read as text.
Compression compression_of(std::string_view first_bytes);

// The name said in messages: "gzip", "zstd", "xz", "bzip2".
std::string_view compression_name(Compression compression);

// Decodes one compressed stream given in pieces. Concatenated members
// (gzip members, zstd frames, xz streams, bzip2 streams) are read as one.
class StreamDecoder {
 public:
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool member_end = false;      // one member is complete; restart() for another
    const char* error = nullptr;  // static text: the data is damaged
    bool out_of_memory = false;
  };

  virtual ~StreamDecoder() = default;
  // Decodes from `in` into out[0, capacity). `input_ended`: no bytes follow `in`.
  virtual Step decode(std::string_view in, bool input_ended, char* out, std::size_t capacity) = 0;
  // Ready for the next member after a member_end; false when out of memory.
  virtual bool restart() = 0;
};

// nullptr when the library cannot set itself up (out of memory); never for kNone.
std::unique_ptr<StreamDecoder> make_decoder(Compression compression);

}  // namespace kelvorin
