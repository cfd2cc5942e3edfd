// Writes ROWS lines of one generated data shape to standard output, the same
// bytes on every machine for the same shape, rows and seed (its own
// generator, no library distribution whose mapping could change). Used by
// bench/compare.sh --shapes; the shapes and the jobs run on them are listed
// there. Lines end in LF; no field holds a blank, a quote or a comma.
//
//   gen_shapes SHAPE ROWS [SEED]
//
// six-keys       TOKYO,FOOD,2019,7,WEB,-2,12,349.99: six keys of few values each
//                (276,480 combinations), a quantity and a price
// long-prefix    ACME-CORPORATION-JAPAN-BRANCH-TOKYO-01234567,12,349.99
//                (one id for every 4 rows)
// wide           60 fields: short fillers, a customer in field 50 (one for every
//                10 rows), a quantity in field 55 and a price in field 60
// sjis           a CP932 product name of 10 to 30 characters (one for every 10
//                rows; a tenth of the characters half-width katakana, the rest
//                double-byte, 0x5C and 0x7C among the second bytes), a store, a
//                quantity and a price
// decimal-key    B07,-123.456,12,349.99: a branch of 20 and an amount with three
//                decimals from -200.000 to 799.999 (a fifth negative)
// ten-customers  the sales export's layout (CU0412733,PRD08812,57,12,349.99)
//                with 10 customers
// ten-items      a customer (one for every 10 rows) and 10 item columns: prices
//                with 2, 3, 1 and 4 decimals and quantities, some negative
// unique         ID381204417,12,349.99: every id once, in scrambled order
//
// Decimal items are never negative, so that a group's total is never a sum
// that cancels to about 0, whose sign would depend on the order of adding.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// SplitMix64: a fixed, portable stream of 64-bit numbers for one seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1 (the bias of the modulo is far below what a
  // benchmark notices).
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

// Output in large writes; a failed write ends the program with a reason.
class Out {
 public:
  void put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) flush();
  }
  void put(char c) { buffer_.push_back(c); }
  // Unsigned number, at least `width` digits with leading zeros.
  void num(std::uint64_t value, int width = 0) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto n = end - digits; n < width; ++n) buffer_.push_back('0');
    buffer_.append(digits, end);
  }
  void signed_num(std::int64_t value) {
    if (value < 0) buffer_.push_back('-');
    num(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  }
  // value / 10^decimals with exactly `decimals` decimals; never "-0.000".
  void fixed(std::int64_t value, int decimals) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    if (value < 0) buffer_.push_back('-');
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    num(magnitude / scale);
    buffer_.push_back('.');
    num(magnitude % scale, decimals);
  }
  void end_line() {
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) flush();
  }
  void flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
      fail();
    buffer_.clear();
  }
  void close() {
    flush();
    if (std::fflush(stdout) != 0) fail();
  }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  [[noreturn]] static void fail() {
    std::fprintf(stderr, "gen_shapes: cannot write standard output: %s\n", std::strerror(errno));
    std::exit(1);
  }
  std::string buffer_;
};

// The sales export's quantity (1 to 99, one in fifty a return of -1 to -9)
// and price (0.00 to 999.99), as bench/gen_sales.py writes them.
void quantity_and_price(Random& random, Out& out) {
  const std::uint64_t r = random.next();
  std::int64_t qty = static_cast<std::int64_t>(r % 99) + 1;
  if ((r >> 32) % 50 == 0) qty = -(qty % 9 + 1);
  out.signed_num(qty);
  out.put(',');
  out.fixed(static_cast<std::int64_t>((r >> 8) % 100'000), 2);
}

std::vector<std::uint64_t> draw(Random& random, std::uint64_t count, std::uint64_t range) {
  std::vector<std::uint64_t> values(count);
  for (auto& v : values) v = random.below(range);
  return values;
}

void six_keys(std::uint64_t rows, Random& random, Out& out) {
  static constexpr std::string_view kCities[] = {"TOKYO",     "OSAKA",   "NAGOYA", "SAPPORO",
                                                 "FUKUOKA",   "KOBE",    "KYOTO",  "SENDAI",
                                                 "HIROSHIMA", "YOKOHAMA"};
  static constexpr std::string_view kCategories[] = {"FOOD", "DRINK", "HOME",
                                                     "TOYS", "BOOKS", "TOOLS"};
  static constexpr std::string_view kChannels[] = {"WEB", "SHOP", "TEL", "FAX"};
  for (std::uint64_t i = 0; i < rows; ++i) {
    std::uint64_t r = random.next();
    out.put(kCities[r % 10]);
    r /= 10;
    out.put(',');
    out.put(kCategories[r % 6]);
    r /= 6;
    out.put(',');
    out.num(2015 + r % 12);
    r /= 12;
    out.put(',');
    out.num(1 + r % 12);
    r /= 12;
    out.put(',');
    out.put(kChannels[r % 4]);
    r /= 4;
    out.put(',');
    out.signed_num(static_cast<std::int64_t>(r % 8) - 3);
    out.put(',');
    quantity_and_price(random, out);
    out.end_line();
  }
}

void long_prefix(std::uint64_t rows, Random& random, Out& out) {
  const auto ids = draw(random, rows / 4 + 1, 100'000'000);
  for (std::uint64_t i = 0; i < rows; ++i) {
    out.put("ACME-CORPORATION-JAPAN-BRANCH-TOKYO-");
    out.num(ids[random.below(ids.size())], 8);
    out.put(',');
    quantity_and_price(random, out);
    out.end_line();
  }
}

void wide(std::uint64_t rows, Random& random, Out& out) {
  const auto customers = draw(random, rows / 10 + 1, 10'000'000);
  static constexpr std::string_view kCodes[] = {"A", "B", "C", "JP", "US", "X1"};
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (int field = 1; field <= 60; ++field) {
      if (field > 1) out.put(',');
      if (field == 50) {
        out.put("CU");
        out.num(customers[random.below(customers.size())], 7);
      } else if (field == 55) {
        out.num(1 + random.below(99));
      } else if (field == 60) {
        out.fixed(static_cast<std::int64_t>(random.below(100'000)), 2);
      } else {
        const std::uint64_t r = random.next();
        switch (field % 4) {
          case 0:
            out.num(r % 1000);
            break;
          case 1:
            out.put(kCodes[r % 6]);
            break;
          case 2:
            break;  // empty
          default:
            out.num(r % 10);
            break;
        }
      }
    }
    out.end_line();
  }
}

// A CP932 character: a tenth half-width katakana (A6-DF), the rest hiragana
// (829F-82F1), katakana (8340-8396 without 837F), the long vowel mark 815B or
// kanji (889F-88FC, 8940-89FC without 897F).
void sjis_char(std::uint64_t r, std::string& name) {
  if (r % 10 == 0) {
    name.push_back(static_cast<char>(0xA6 + (r / 10) % (0xDF - 0xA6 + 1)));
    return;
  }
  r /= 10;
  unsigned code = 0;
  switch (r % 4) {
    case 0:
      code = 0x829F + static_cast<unsigned>((r / 4) % (0x82F1 - 0x829F + 1));
      break;
    case 1:
      code = 0x8340 + static_cast<unsigned>((r / 4) % (0x8396 - 0x8340));
      if (code >= 0x837F) ++code;
      break;
    case 2:
      code = (r / 4) % 8 == 0 ? 0x815B
                              : 0x889F + static_cast<unsigned>((r / 32) % (0x88FC - 0x889F + 1));
      break;
    default:
      code = 0x8940 + static_cast<unsigned>((r / 4) % (0x89FC - 0x8940));
      if (code >= 0x897F) ++code;
      break;
  }
  name.push_back(static_cast<char>(code >> 8));
  name.push_back(static_cast<char>(code & 0xFF));
}

void sjis(std::uint64_t rows, Random& random, Out& out) {
  std::vector<std::string> names(rows / 10 + 1);
  for (auto& name : names) {
    const std::uint64_t length = 10 + random.below(21);
    for (std::uint64_t c = 0; c < length; ++c) sjis_char(random.next(), name);
  }
  for (std::uint64_t i = 0; i < rows; ++i) {
    out.put(names[random.below(names.size())]);
    out.put(",S");
    out.num(random.below(50), 3);
    out.put(',');
    quantity_and_price(random, out);
    out.end_line();
  }
}

void decimal_key(std::uint64_t rows, Random& random, Out& out) {
  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::uint64_t r = random.next();
    out.put('B');
    out.num(r % 20, 2);
    out.put(',');
    out.fixed(static_cast<std::int64_t>((r >> 8) % 1'000'000) - 200'000, 3);
    out.put(',');
    quantity_and_price(random, out);
    out.end_line();
  }
}

void ten_customers(std::uint64_t rows, Random& random, Out& out) {
  const auto customers = draw(random, 10, 10'000'000);
  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::uint64_t r = random.next();
    out.put("CU");
    out.num(customers[r % 10], 7);
    out.put(",PRD");
    out.num((r >> 8) % 100'000, 5);
    out.put(',');
    out.num((r >> 32) % 100);
    out.put(',');
    quantity_and_price(random, out);
    out.end_line();
  }
}

void ten_items(std::uint64_t rows, Random& random, Out& out) {
  const auto customers = draw(random, rows / 10 + 1, 10'000'000);
  for (std::uint64_t i = 0; i < rows; ++i) {
    out.put("CU");
    out.num(customers[random.below(customers.size())], 7);
    for (int item = 0; item < 10; ++item) {
      out.put(',');
      const std::uint64_t r = random.next();
      switch (item % 5) {
        case 0:
          out.fixed(static_cast<std::int64_t>(r % 1'000'000), 2);
          break;
        case 1:
          out.fixed(static_cast<std::int64_t>(r % 1'000'000), 3);
          break;
        case 2:
          out.signed_num(static_cast<std::int64_t>(r % 150) - 50);
          break;
        case 3:
          out.fixed(static_cast<std::int64_t>(r % 10'000), 1);
          break;
        default:
          out.fixed(static_cast<std::int64_t>(r % 100'000), 4);
          break;
      }
    }
    out.end_line();
  }
}

void unique(std::uint64_t rows, Random& random, Out& out) {
  // i * 3^18 + offset modulo 10^9 is one to one for i below 10^9 (3^18 has no
  // factor 2 or 5), so every id differs and they come scrambled.
  const std::uint64_t offset = random.below(1'000'000'000);
  for (std::uint64_t i = 0; i < rows; ++i) {
    out.put("ID");
    out.num((i * 387'420'489 + offset) % 1'000'000'000, 9);
    out.put(',');
    quantity_and_price(random, out);
    out.end_line();
  }
}

struct Shape {
  std::string_view name;
  void (*write)(std::uint64_t, Random&, Out&);
};
constexpr Shape kShapes[] = {{"six-keys", six_keys},
                             {"long-prefix", long_prefix},
                             {"wide", wide},
                             {"sjis", sjis},
                             {"decimal-key", decimal_key},
                             {"ten-customers", ten_customers},
                             {"ten-items", ten_items},
                             {"unique", unique}};

bool parse(const char* text, std::uint64_t& value) {
  const char* end = text + std::strlen(text);
  const auto result = std::from_chars(text, end, value);
  return *text != '\0' && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t rows = 0;
  std::uint64_t seed = 20261214;
  const Shape* shape = nullptr;
  if (argc == 3 || argc == 4) {
    for (const auto& s : kShapes)
      if (s.name == argv[1]) shape = &s;
  }
  if (shape == nullptr || !parse(argv[2], rows) || rows >= 1'000'000'000 ||
      (argc == 4 && !parse(argv[3], seed))) {
    std::fprintf(stderr, "usage: gen_shapes SHAPE ROWS [SEED]   (ROWS below 10^9)\nshapes:");
    for (const auto& s : kShapes)
      std::fprintf(stderr, " %.*s", static_cast<int>(s.name.size()), s.name.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  Random random(seed);
  Out out;
  shape->write(rows, random, out);
  out.close();
  return 0;
}
