/*
 * Converts between the raw bytes of file names and the text Qt shows. display_text tries encodings
 * in turn to get something readable, while path_bytes goes back from Qt's text to the bytes on
 * disk, searching folders where encoding the text does not hit an existing entry.
 */
#include "ui/path_text.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kelvorin {
namespace {

namespace fs = std::filesystem;

// An encoding that Qt cannot supply gives the same empty result as bytes that do not decode, so
// the caller simply tries the next one.
std::optional<QString> decode(const char* encoding, std::string_view bytes) {
  QStringDecoder decoder(encoding);
  if (!decoder.isValid()) return std::nullopt;
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The one entry of `folder` whose name reads as `name`, if there is exactly one.
std::optional<std::string> entry_reading_as(const std::string& folder, const QString& name) {
  std::error_code error;
  fs::directory_iterator entries(folder.empty() ? "." : folder, error);
  if (error) return std::nullopt;
  std::optional<std::string> found;
  for (const fs::directory_entry& entry : entries) {
    std::string bytes = entry.path().filename().native();
    // Decodes as Qt does, since the name being looked for came from Qt; several byte names can
    // read as the same text.
    if (QFile::decodeName(QByteArray::fromStdString(bytes)) != name) continue;
    if (found) return std::nullopt;  // two names read the same: neither is sure
    found = std::move(bytes);
  }
  return found;
}

}  // namespace

QString display_text(std::string_view bytes) {
  // UTF-8 goes first because its rules are strict: text in another encoding seldom passes, while
  // Shift_JIS accepts many UTF-8 sequences.
  if (auto text = decode("UTF-8", bytes)) return *text;
  if (auto text = decode("Shift_JIS", bytes)) return *text;
  // The last resort puts replacement characters where bytes are invalid, so this text may not lead
  // back to the file.
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string path_bytes(const QString& path) {
  std::string direct = QFile::encodeName(path).toStdString();
  // The usual case: the encoded text names an existing entry and no folder is read.
  if (exists(direct)) return direct;
  std::string result = path.startsWith('/') ? "/" : "";
  bool first = true;
  for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
    // Kept without the trailing slash for the search. For "/data/x" it is "/" and then "/data";
    // for a relative path it starts empty, which is searched as ".".
    const std::string folder = result;
    if (!first && result != "/") result += '/';
    first = false;
    std::string candidate = result + QFile::encodeName(part).toStdString();
    if (!exists(candidate)) {
      // Without a single match the encoded name stays, so the name of a file yet to be created
      // passes through.
      if (auto entry = entry_reading_as(folder, part)) candidate = result + *entry;
    }
    result = std::move(candidate);
  }
  return result;
}

}  // namespace kelvorin
