// What the window remembers between runs (QSettings): its place and size, the
// dialogs' last files, the options, the recent inputs, and for each input the
// keys, items and options last used with it. Paths are kept as their bytes.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/job_description.h"
#include "records/keys/key_table.h"

namespace kelvorin {

inline constexpr int kRecentFiles = 10;

struct FileUse {
  KeyTable keys;
  std::string items_text;
  JobOptions options;                             // as OptionsPanel::Options gives them
  std::array<std::string, kMaxKeys> key_names{};  // as typed; empty: the key's position
};

class WindowSettings {
 public:
  // Remembers nothing unless the application has an organization name: the
  // program sets one, tests set one with a settings folder of their own.
  WindowSettings();

  bool enabled() const { return settings_ != nullptr; }
  QByteArray geometry() const;
  void set_geometry(const QByteArray& geometry);
  std::string file(const char* dialog) const;  // "open" or "save"
  void set_file(const char* dialog, const std::string& path);
  std::optional<JobOptions> options() const;
  void set_options(const JobOptions& options);
  std::vector<std::string> recent() const;
  // Puts `path` first; the list keeps kRecentFiles names.
  void add_recent(const std::string& path);
  std::optional<FileUse> use_of(const std::string& input) const;
  void set_use_of(const std::string& input, const FileUse& use);

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kelvorin
