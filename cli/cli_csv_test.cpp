// Reading CSV the ways other programs write it: compressed inputs, other
// delimiters, RFC 4180 quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/compressed_fixtures.h"

namespace kelvorin::testing {
namespace {

TEST_F(CliTest, CompressedInputsReadAsTheirContents) {
  // The key defaults to field 1 and the item is field 2, so b gets 1 + 3 = 4 and a keeps 2.
  const std::string text = "b,1\r\na,2\r\nb,3\r\n";
  const std::string totals = "a,2.000000\r\nb,4.000000\r\n";
  dir_.write("in.csv.gz", gzip(text));
  dir_.write("named-plain.csv", zstd(text));  // the first bytes tell, not the name
  for (const char* input : {"in.csv.gz", "named-plain.csv"}) {
    const RunResult r = run({"-i", "2", input, "-"});
    EXPECT_EQ(r.exit_code, 0) << input << r.err;
    EXPECT_EQ(r.out, totals) << input;
    // With - as OUTPUT the totals take standard output, so the record counts are expected on
    // standard error.
    EXPECT_EQ(r.err, "inrec=3 outrec=2\n") << input;
  }
  // Standard input has no file name at all, so here the compression can be recognized only from
  // the data.
  const RunResult piped = run({"-i", "2", "-", "-"}, ChildSetup::fed(gzip(text)));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, totals);
}

TEST_F(CliTest, ADamagedCompressedInputFailsTheJob) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i % 7) + "," + std::to_string(i) + "\n";
  const std::string packed = gzip(text);
  // Half of the packed bytes keep the gzip header but lose the end of the data, so the input is
  // recognized as gzip and fails only while it is being read.
  dir_.write("cut.csv.gz", packed.substr(0, packed.size() / 2));
  std::string damaged = zstd(text);
  // XOR with a nonzero value changes each of the eight bytes. They lie in the middle, so the start
  // of the data still marks it as zstd and the length stays the same.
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
    // The comparison is exact: a partial out.csv or a folder left by the job would show up as an
    // extra name.
    EXPECT_EQ(files(), (Names{"bad.csv.zst", "cut.csv.gz"})) << "no output, no work files";
  }
}

// A Ctrl-Z ends the input as designed; one before the last byte says so,
// naming its line and the bytes left unread, and fails the job with --strict.
TEST_F(CliTest, ACtrlZBeforeTheLastByteEndsTheInputAndSaysSo) {
  std::string head;
  for (int i = 1; i <= 10; ++i) {
    head += "k" + std::to_string(i % 2) + "," + std::to_string(i) + "\r\n";
  }
  // If the tail were read, it would show as a third key z and raise inrec above 10.
  std::string tail;
  for (int i = 0; i < 3000; ++i) tail += "z,1\n";  // 12,000 bytes
  const std::string cut = head + "\x1A" + tail;
  dir_.write("in.csv", cut);
  dir_.write("in.csv.gz", gzip(cut));
  // Here the Ctrl-Z is the last byte, so nothing is left unread: no message is expected, and
  // --strict still ends with 0.
  dir_.write("end.csv", head + "\x1A");
  const std::string totals = "k0,30.000000\r\nk1,25.000000\r\n";
  // The count is of bytes after decompression, so the gzip case expects the same 12,000 as the
  // plain one.
  const std::string after =
      ": input ends at a Ctrl-Z byte in line 11; 12,000 bytes after it "
      "were not read\n";
  const struct {
    std::vector<std::string> args;
    ChildSetup setup;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-i", "2", "in.csv", "-"}, {}, 0, totals, "in.csv" + after + "inrec=10 outrec=2\n"},
      {{"-i", "2", "in.csv.gz", "-"}, {}, 0, totals, "in.csv.gz" + after + "inrec=10 outrec=2\n"},
      {{"-i", "2", "-", "-"},
       ChildSetup::fed(cut),
       0,
       totals,
       "standard input" + after + "inrec=10 outrec=2\n"},
      {{"--strict", "-i", "2", "in.csv", "-"},
       {},
       1,
       "",
       "in.csv" + after + "Error occured in sort process\n"},
      {{"--strict", "-i", "2", "end.csv", "-"}, {}, 0, totals, "inrec=10 outrec=2\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args, c.setup);
    // The last argument is the output, so the one before it names the input of the failing case.
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[c.args.size() - 2];
    EXPECT_EQ(r.out, c.out) << c.args[c.args.size() - 2];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(files(), (Names{"end.csv", "in.csv", "in.csv.gz"}));
}

// One run of the program and all it should print. Because exit_code defaults to 0, a case that
// succeeds can leave it out.
struct OptionCase {
  const char* what;
  std::vector<std::string> options;
  std::string input;
  std::string output;  // standard output
  std::string err;     // standard error
  int exit_code = 0;
};

class CsvOptionsTest : public CliTest {
 protected:
  // Runs the cases one after the other in the same directory, overwriting in.csv each time. The
  // input and - follow the options, so a case lists options only. The checks are EXPECTs: a
  // failing case is reported under its what text and the others still run.
  void check(const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
      dir_.write("in.csv", c.input);
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"in.csv", "-"});
      const RunResult r = run(args);
      EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
      EXPECT_EQ(r.out, c.output) << c.what;
      EXPECT_EQ(r.err, c.err) << c.what;
    }
  }
};

TEST_F(CsvOptionsTest, Rfc4180) {
  check({
      {"the expected output",
       {"-k", "1", "-i", "2", "--rfc4180"},
       "\"Tokyo, Japan\",5\n\"New York\",3\n\"a \"\"q\"\"\",1\n\"multi\nline\",2\n",
       "New York,3.000000\r\n\"Tokyo, Japan\",5.000000\r\n\"a \"\"q\"\"\",1.000000\r\n"
       "\"multi\nline\",2.000000\r\n",
       "inrec=4 outrec=4\n"},
      {"the same input without the option",
       {"-k", "1", "-i", "2"},
       "\"Tokyo, Japan\",5\n\"New York\",3\n",
       "NewYork,3.000000\r\nTokyo,Japan,5.000000\r\n",
       "inrec=2 outrec=2\n"},
      {"an empty quoted field, blanks kept, a quote inside an unquoted field",
       {"-k", "1", "-k", "2", "-i", "3", "--rfc4180"},
       "\"\",a\"b,1\n,a\"b,2\n x ,\"\",3\r\n",
       ",\"a\"\"b\",3.000000\r\n x ,,3.000000\r\n",
       "inrec=3 outrec=2\n"},
      {"CR LF inside quotes stays in the key; a CR LF record end does not",
       {"-i", "2", "--rfc4180"},
       "\"a\r\nb\",1\r\n\"a\r\nb\",2\r\n",
       "\"a\r\nb\",3.000000\r\n",
       "inrec=2 outrec=1\n"},
      {"a header with quoted names, and records spanning lines through work files",
       {"--header", "-k", "2", "-i", "1", "--rfc4180", "-S", "1M", "-j", "1"},
       "\"qty\",\"the\nname\"\n1,\"b\nb\"\n2,a\n3,\"b\nb\"\n",
       "\"the\nname\",qty\r\na,2.000000\r\n\"b\nb\",4.000000\r\n",
       "inrec=3 outrec=2\n"},
      {"a quote left open: the line where its field began",
       {"-i", "2", "--rfc4180"},
       "a,1\nb,\"2\n\nc,3\n",
       "",
       "cannot read in.csv: the quoted field that begins in line 2 has no closing quote\n"
       "Error occured in sort process\n",
       1},
      {"a quote left open early in a large file is not gathered past the budget",
       {"-i", "2", "--rfc4180", "-S", "1M"},
       "a,1\n\"open,2\n" + std::string(100, 'x') + "\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 300000; ++i) lines += "y,1\n";
             return lines;
           }(),
       "",
       "cannot read in.csv: line 2 is longer than the memory budget of 1 MiB; raise -S\n"
       "Error occured in sort process\n",
       1},
      {"a short record names its first line",
       {"-k", "1", "-k", "2", "-i", "1", "--rfc4180"},
       "\"a\nb\",1\n\"c\nd\"\n",
       "",
       "ERROR RECORD 3 TOO SHORT\nError occured in sort process\n",
       1},
  });
}

TEST_F(CsvOptionsTest, Delimiter) {
  // The first case reads 1,5 as 1, so b totals 1 + 3 = 4 and the job still succeeds with a notice.
  // In the second, removing blanks turns a b into ab, which joins the two records to 3. The CP932
  // cases use a character whose second byte, 7C, is also the code of the delimiter: by default the
  // pair stays whole, while with utf-8 the line is cut between its bytes, leaving 83 as the key
  // and an empty field 2 that counts as 0.
  check({
      {"semicolon in and out",
       {"-t", ";", "-i", "2"},
       "b;1,5\na;2\nb;3\n",
       "a;2.000000\r\nb;4.000000\r\n",
       "1 item field was not wholly a number and counted as its leading number or 0 (first: "
       "in.csv line 1 field 2 '1,5')\ninrec=3 outrec=2\n"},
      {"a tab; blanks still go, a tab is no blank",
       {"-t", "TAB", "-k", "1", "-i", "2"},
       "a b\t1\nab\t2\n",
       "ab\t3.000000\r\n",
       "inrec=2 outrec=1\n"},
      {"a tab written as \\t",
       {"-t", "\\t", "-i", "2"},
       "a\t1\n",
       "a\t1.000000\r\n",
       "inrec=1 outrec=1\n"},
      {"CP932: the delimiter inside a character does not cut it",
       {"-t", "|", "-i", "2"},
       "\x83\x7C|1\n\x83\x7C|2\na|9\n",
       "a|9.000000\r\n\x83\x7C|3.000000\r\n",
       "inrec=3 outrec=2\n"},
      {"UTF-8: the same bytes cut where the delimiter is",
       {"-t", "|", "--encoding", "utf-8", "-i", "2"},
       "\x83\x7C|1\n",
       "\x83|0.000000\r\n",
       "inrec=1 outrec=1\n"},
      {"RFC 4180 with a semicolon quotes the key holding it",
       {"-t", ";", "--rfc4180", "-i", "2"},
       "\"x;y\";1\n\"x,y\";2\n",
       "x,y;2.000000\r\n\"x;y\";1.000000\r\n",
       "inrec=2 outrec=2\n"},
      {"a blank under RFC 4180, which keeps blanks; money bytes without --amounts",
       {"-t", " ", "--rfc4180", "-i", "2"},
       "$a 1\n$a 2\n",
       "$a 3.000000\r\n",
       "inrec=2 outrec=1\n"},
      {"RFC 4180 in CP932: ポ (83 7C) holds no delimiter, in a key nor in a name",
       {"-t", "|", "--rfc4180", "--header", "-i", "2:mean"},
       "\x8C\xDA|\x83\x52\x83\x58\x83\x67\x81\x45\x83\x7C\x83\x43\x83\x93\x83\x67\n"
       "\x83\x7C|1\n\x83\x7C|2\n",
       "\x8C\xDA|mean(\x83\x52\x83\x58\x83\x67\x81\x45\x83\x7C\x83\x43\x83\x93\x83\x67)\r\n"
       "\x83\x7C|1.500000\r\n",
       "inrec=2 outrec=1\n"},
      {"--header with a delimiter",
       {"--header", "-t", "|", "-i", "2"},
       "name|qty\na|1\n",
       "name|qty\r\na|1.000000\r\n",
       "inrec=1 outrec=1\n"},
  });
}

TEST_F(CsvOptionsTest, RefusedDelimitersAndEncodings) {
  // Some bytes are refused only in combination: a blank when --rfc4180 is absent, the dollar sign
  // and 81 when --amounts is present. Line ends and the escape byte appear in escaped form in the
  // expected message, whereas 81 appears as it is.
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"-t", "\""}, "kelvorin-cli: invalid delimiter '\"': a quote cannot be the delimiter\n"},
      {{"-t", "\n"}, "kelvorin-cli: invalid delimiter '\\n': a line end cannot be the delimiter\n"},
      {{"-t", "\r"}, "kelvorin-cli: invalid delimiter '\\r': a line end cannot be the delimiter\n"},
      {{"-t", "7"}, "kelvorin-cli: invalid delimiter '7': a digit cannot be the delimiter\n"},
      {{"-t", "x"}, "kelvorin-cli: invalid delimiter 'x': a letter cannot be the delimiter\n"},
      {{"-t", "-"},
       "kelvorin-cli: invalid delimiter '-': a sign cannot be the delimiter: it is part of a "
       "number\n"},
      {{"-t", "+", "--rfc4180"},
       "kelvorin-cli: invalid delimiter '+': a sign cannot be the delimiter: it is part of a "
       "number\n"},
      {{"-t", "."},
       "kelvorin-cli: invalid delimiter '.': a point cannot be the delimiter: it is part of a "
       "number\n"},
      {{"-t", " "},
       "kelvorin-cli: invalid delimiter ' ': a blank cannot be the delimiter: blanks are removed "
       "before a line is cut (--rfc4180 keeps them)\n"},
      {{"--amounts", "-t", "$"},
       "kelvorin-cli: invalid delimiter '$': with --amounts this byte cannot be the delimiter: it "
       "is part of money notation\n"},
      {{"--amounts", "-t", "\x81"},
       "kelvorin-cli: invalid delimiter '\x81': with --amounts this byte cannot be the "
       "delimiter: it is part of money notation\n"},
      {{"-t", "\x1b\x1b"},
       "kelvorin-cli: invalid delimiter '\\x1b\\x1b': one byte, or TAB for a tab\n"},
      {{"-t", ";;"}, "kelvorin-cli: invalid delimiter ';;': one byte, or TAB for a tab\n"},
      {{"-t", ""}, "kelvorin-cli: invalid delimiter '': one byte, or TAB for a tab\n"},
      {{"--encoding", "sjis"}, "kelvorin-cli: invalid encoding 'sjis': cp932 or utf-8\n"},
  };
  // The input exists and is valid, so the option under test is the only reason for a refusal.
  dir_.write("in.csv", "a,1\n");
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-i", "2", "in.csv", "out.csv"});
    const RunResult r = run(args);
    // Exit code 2 stands for a job refused before it began, unlike the 1 of a job that failed
    // while running.
    EXPECT_EQ(r.exit_code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(files(), (Names{"in.csv"}));
}

}  // namespace
}  // namespace kelvorin::testing
