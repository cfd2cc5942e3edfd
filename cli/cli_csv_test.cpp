// Reading CSV the ways other programs write it: compressed inputs.
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace kelvorin::testing {
namespace {

std::string gzip(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// With the checksum of the contents, as the zstd tool writes it: without it
// a damaged literal cannot be told from data.
std::string zstd(const std::string& text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  ZSTD_freeCCtx(context);
  return out;
}

TEST_F(CliTest, CompressedInputsReadAsTheirContents) {
  const std::string text = "b,1\r\na,2\r\nb,3\r\n";
  const std::string totals = "a,2.000000\r\nb,4.000000\r\n";
  dir_.write("in.csv.gz", gzip(text));
  dir_.write("named-plain.csv", zstd(text));  // the first bytes tell, not the name
  for (const char* input : {"in.csv.gz", "named-plain.csv"}) {
    const RunResult r = run({"-i", "2", input, "-"});
    EXPECT_EQ(r.exit_code, 0) << input << r.err;
    EXPECT_EQ(r.out, totals) << input;
    EXPECT_EQ(r.err, "inrec=3 outrec=2\n") << input;
  }
  const RunResult piped = run({"-i", "2", "-", "-"}, ChildSetup::fed(gzip(text)));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, totals);
}

TEST_F(CliTest, ADamagedCompressedInputFailsTheJob) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i % 7) + "," + std::to_string(i) + "\n";
  const std::string packed = gzip(text);
  dir_.write("cut.csv.gz", packed.substr(0, packed.size() / 2));
  std::string damaged = zstd(text);
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8; ++i) damaged[i] ^= 0x21;
  dir_.write("bad.csv.zst", damaged);
  const struct {
    const char* input;
    const char* err;
  } cases[] = {
      {"cut.csv.gz",
       "cannot read cut.csv.gz: the gzip data ends early\nError occured in sort process\n"},
      {"bad.csv.zst",
       "cannot read bad.csv.zst: damaged zstd data\nError occured in sort process\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run({"-i", "2", c.input, "out.csv"});
    EXPECT_EQ(r.exit_code, 1) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
    EXPECT_EQ(files(), (Names{"bad.csv.zst", "cut.csv.gz"})) << "no output, no work files";
  }
}

}  // namespace
}  // namespace kelvorin::testing
