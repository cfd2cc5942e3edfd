/*
 * Derives the proposed output path from the input's path by cutting known extensions and adding a
 * fixed ending.
 */
#include "ui/output_name.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kelvorin {
namespace {

// Compares without regard to ASCII case, so the suffix must be given in lower case. A name that is
// nothing but the suffix, such as ".csv", is kept whole.
bool drop_suffix(std::string& name, std::string_view suffix) {
  if (name.size() <= suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  name.resize(name.size() - suffix.size());
  return true;
}

}  // namespace

std::string proposed_output_path(const std::string& input_path) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(input_path, error);
  if (error) path = input_path;
  std::string name = path.filename().native();
  if (!drop_suffix(name, ".gz")) drop_suffix(name, ".zst");
  // At most one extension of each kind goes: "a.txt.csv" becomes "a.txt-totals.csv".
  if (!drop_suffix(name, ".csv")) drop_suffix(name, ".txt");
  return (path.parent_path() / (name + "-totals.csv")).native();
}

}  // namespace kelvorin
