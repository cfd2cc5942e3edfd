#include "ui/path_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <fstream>

#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::TestDir;

const std::string kCp932Name = "\x83\x65\x83\x58\x83\x67.csv";  // テスト.csv in CP932

TEST(DisplayText, ShowsUtf8AsItIsAndShiftJisDecoded) {
  EXPECT_EQ(display_text("/data/in.csv"), QString("/data/in.csv"));
  EXPECT_EQ(display_text("/data/\xE3\x83\x86.csv"), QString::fromUtf8("/data/テ.csv"));
  EXPECT_EQ(display_text("/data/" + kCp932Name), QString::fromUtf8("/data/テスト.csv"));
  // Neither: each bad byte becomes a replacement character.
  EXPECT_EQ(display_text("a\xFF\xFF"), QString::fromUtf8("a\uFFFD\uFFFD"));
}

// Qt reads a CP932 name with replacement characters; the bytes come back
// from the folder's entries.
TEST(PathBytes, FindsTheBytesOfANameThatIsNotUtf8) {
  const TestDir dir;
  const std::filesystem::path folder = dir.path() / kCp932Name;  // a folder with such a name too
  std::filesystem::create_directory(folder);
  const std::string file = (folder / kCp932Name).native();
  std::ofstream(file) << "x\n";
  const QString as_qt_reads_it = QFile::decodeName(QByteArray::fromStdString(file));
  ASSERT_NE(QFile::encodeName(as_qt_reads_it).toStdString(), file);
  EXPECT_EQ(path_bytes(as_qt_reads_it), file);
}

TEST(PathBytes, KeepsUtf8NamesAndNamesOfNoFile) {
  const TestDir dir;
  const std::string existing = (dir.path() / "\xE3\x83\x86.csv").native();
  std::ofstream(existing) << "x\n";
  EXPECT_EQ(path_bytes(QString::fromStdString(existing)), existing);
  const std::string missing = (dir.path() / "new \xE3\x83\x86.csv").native();
  EXPECT_EQ(path_bytes(QString::fromStdString(missing)), missing);
}

}  // namespace
}  // namespace kelvorin
