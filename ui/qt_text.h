// Our texts are UTF-8 bytes; Qt's are QStrings.
#pragma once

#include <QString>
#include <string_view>

namespace kelvorin {

inline QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvorin
