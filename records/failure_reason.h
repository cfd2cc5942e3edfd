// The one-line form of every file failure: "cannot open PATH: reason".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvorin {

inline std::string describe(std::string_view what, const std::filesystem::path& path,
                            std::string_view error) {
  std::string text(what);
  text += ' ';
  text += path.native();
  text += ": ";
  text += error;
  return text;
}

}  // namespace kelvorin
