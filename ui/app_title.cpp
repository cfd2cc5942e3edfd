/*
 * Works on plain bytes: cuts a display title out of an executable path and ends exception messages
 * with a full stop.
 */
#include "ui/app_title.h"

namespace kelvorin {

std::string application_title(std::string_view executable_path) {
  if (const auto slash = executable_path.rfind('/'); slash != std::string_view::npos) {
    executable_path.remove_prefix(slash + 1);
  }
  // The folder is already gone, so a dot in "/some.dir/NAME" cannot cut the title; without a dot,
  // find gives npos and the whole name stays.
  std::string title(executable_path.substr(0, executable_path.find('.')));
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  }
  return title;
}

std::string exception_display_text(std::string_view message) {
  std::string text(message);
  // The cast makes UTF-8 bytes from 0x80 up compare above "."; as a signed char they would be
  // negative and get no full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace kelvorin
