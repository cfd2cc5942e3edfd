/*
 * Turns the start of a data file into decoded table rows. read_preview checks the path, reads at
 * most 4 MiB and passes the bytes to preview_of, which settles one encoding for the chosen lines
 * before it splits and decodes them one by one. A failed stat, open or read comes back as text in
 * `problem`, with no rows.
 */
#include "ui/preview_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/keys/key_table.h"
#include "records/text/text_split.h"
#include "ui/path_text.h"

namespace kelvorin {
namespace {

// Enough for 200 lines of any usual width; a longer line ends the preview.
constexpr std::size_t kMaxPreviewBytes = 4 << 20;

bool is_utf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text =
      decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

QString problem_text(const std::string& path, int error) {
  return display_text(path) + ": " + QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString decode_data(std::string_view bytes, bool utf8) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (!utf8) {
    QStringDecoder cp932("CP932");
    // Qt gives an invalid decoder for a name it does not know, so a second name is tried; without
    // either, the bytes are shown as UTF-8 with replacement characters.
    if (!cp932.isValid()) cp932 = QStringDecoder("Shift_JIS");
    if (cp932.isValid()) return cp932.decode(view);
  }
  return QString::fromUtf8(view);
}

PreviewLines preview_of(std::string_view bytes, const CsvDialect& dialect, int max_lines) {
  // Only whole lines: a read that ends inside a character is not a decoding error.
  std::size_t end = 0;
  int lines = 0;
  while (end < bytes.size() && lines < max_lines) {
    const std::size_t feed = bytes.find('\n', end);
    end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    ++lines;
  }
  bytes = bytes.substr(0, end);
  // The encoding is judged on the kept lines alone: one invalid byte among them turns them all to
  // CP932, a later one changes nothing.
  const bool utf8 = is_utf8(bytes);
  if (utf8 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // One decoder for all fields: decode_data's, made once.
  QStringDecoder cp932("CP932");
  if (!cp932.isValid()) cp932 = QStringDecoder("Shift_JIS");
  const auto decode = [&](const std::string& field) {
    const QByteArrayView view(field.data(), static_cast<qsizetype>(field.size()));
    return utf8 || !cp932.isValid() ? QString::fromUtf8(view) : QString(cp932.decode(view));
  };

  PreviewLines preview;
  preview.utf8 = utf8;
  std::string line;
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) feed = bytes.size();
    line.assign(bytes.substr(start, feed - start));
    // For a last line without a feed this passes the end and stops the loop.
    start = feed + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!dialect.rfc4180) strip_blanks(line);
    const int count = split_csv_fields(kMaxFieldPosition, line, fields, dialect);
    QStringList row;
    for (int i = 0; i < count; ++i) row << decode(fields[static_cast<std::size_t>(i)]);
    preview.widest = std::max(preview.widest, count);
    // The first line sets the minimum, since the initial 0 would win every comparison: counts 3,
    // 2, 4 give narrowest 2 and widest 4.
    preview.narrowest = preview.rows.empty() ? count : std::min(preview.narrowest, count);
    preview.rows.push_back(std::move(row));
  }
  return preview;
}

PreviewLines read_preview(const std::string& path, const CsvDialect& dialect, int max_lines) {
  PreviewLines preview;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    preview.problem = problem_text(path, errno);
    return preview;
  }
  // Checked before open, which would block on a pipe until a writer came.
  if (!S_ISREG(info.st_mode)) {
    preview.problem =
        QCoreApplication::translate("kelvorin::PreviewPane", "%1: not a regular file; no preview")
            .arg(display_text(path));
    return preview;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    preview.problem = problem_text(path, errno);
    return preview;
  }
  std::string bytes(std::min<std::size_t>(kMaxPreviewBytes, static_cast<std::size_t>(info.st_size)),
                    '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is read before close, which may overwrite it.
      preview.problem = problem_text(path, errno);
      ::close(fd);
      return preview;
    }
    // The file may have shrunk since stat; the unfilled tail is cut off below.
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(have);
  // A line cut by the read's limit is left out.
  if (static_cast<std::size_t>(info.st_size) > have) {
    // A 5 MiB file is read to 4 MiB and cut after its last feed there; when the first line alone
    // is longer, the result has no rows and no problem text.
    const std::size_t last = bytes.rfind('\n');
    bytes.resize(last == std::string::npos ? 0 : last + 1);
  }
  return preview_of(bytes, dialect, max_lines);
}

}  // namespace kelvorin
