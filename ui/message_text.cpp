/*
 * Walks the message once from the left and cuts it at each file name it meets. What lies between
 * two names goes through stretch_text, which picks an encoding for each line, and the pieces are
 * joined in their order.
 */
#include "ui/message_text.h"

#include <QStringDecoder>
#include <algorithm>

#include "ui/path_text.h"
#include "ui/preview_text.h"

namespace kelvorin {
namespace {

bool is_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Line by line: the job's UTF-8 text may stand on the line above a field.
QString stretch_text(std::string_view bytes, bool data_utf8) {
  QString text;
  for (;;) {
    const std::size_t feed = bytes.find('\n');
    const std::string_view line = bytes.substr(0, feed);
    // A new decoder for each line keeps an error in one line from sending the next one to
    // decode_data.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded =
        utf8.decode(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    text += utf8.hasError() ? decode_data(line, data_utf8) : decoded;
    if (feed == std::string_view::npos) return text;
    text += '\n';
    bytes.remove_prefix(feed + 1);
  }
}

}  // namespace

QString message_text(std::string_view bytes, const std::vector<std::string>& paths,
                     bool data_utf8) {
  // An ASCII name reads the same either way; "." would cut every sentence.
  std::vector<std::string_view> names;
  for (const std::string& path : paths) {
    // An empty path counts as ASCII and drops out too, so a match below has a length and moves
    // `at` on.
    if (!is_ascii(path)) names.push_back(path);
  }
  // find_if takes the first name that fits, so "/売上/in.csv" has to stand before "/売上".
  std::sort(names.begin(), names.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  QString text;
  std::size_t from = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto name = std::find_if(names.begin(), names.end(), [&](std::string_view n) {
      return bytes.substr(at).starts_with(n);
    });
    if (name == names.end()) {
      ++at;
      continue;
    }
    text += stretch_text(bytes.substr(from, at - from), data_utf8) + display_text(*name);
    at += name->size();
    from = at;
  }
  // The text after the last name, or the whole message when no name was found.
  return text + stretch_text(bytes.substr(from), data_utf8);
}

}  // namespace kelvorin
