// File names as bytes on disk and as text on screen. A name need not be valid
// UTF-8 (a Japanese name saved by a Shift-JIS system keeps its CP932 bytes);
// the program keeps the bytes and shows them as well as it can.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kelvorin {

// The bytes as UTF-8 when they are valid UTF-8, otherwise as Shift-JIS when
// they are valid Shift-JIS, otherwise as UTF-8 with each bad byte replaced.
QString display_text(std::string_view bytes);

// The bytes on disk of a path that a file dialog returns as text. Qt shows a
// name that is not UTF-8 with replacement characters, which encode to other
// bytes; such a component is matched against the entries of its folder and
// taken with that entry's bytes when exactly one entry reads the same. A
// component that names nothing on disk keeps its UTF-8 bytes.
std::string path_bytes(const QString& path);

}  // namespace kelvorin
