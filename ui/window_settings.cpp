/*
 * Stores and reloads window state, file choices and job options through one QSettings object,
 * turning paths into byte arrays and enums into short texts, booleans or numbers. Readers and
 * writers come in pairs that must agree on key names and formats: write_options and read_options
 * work relative to whatever group the caller has opened, so the same code serves the general
 * options and those kept for one input. Methods that open a group close it before returning,
 * because the open group is state shared by all calls on the object. When no QSettings exists,
 * reads give empty results and writes do nothing.
 */
#include "ui/window_settings.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

namespace kelvorin {
namespace {

QByteArray bytes_of(const std::string& text) {
  // The size is passed explicitly, so a zero byte inside the text does not cut it short.
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A settings key for a path: its bytes in hex, so that no byte is lost.
QString file_key(const std::string& input) {
  // Hex also keeps the slashes of a path from being taken as group separators: "a/b" becomes
  // "files/612f62", one group directly under "files".
  return "files/" + QString::fromLatin1(bytes_of(input).toHex());
}

// "3:n:d": a key's field position, attribute and order, as -k writes them.
QString key_text(const KeyTable& keys, int slot) {
  const auto index = static_cast<std::size_t>(slot);
  // Positions are counted from 0 in the table and from 1 in the text, so keyptr 2 is written as 3;
  // use_of subtracts the 1 again.
  return QString::number(keys.keyptr[index] + 1) +
         (keys.attr[index] == KeyAttribute::kNumeric ? ":n" : ":c") +
         (keys.order[index] == KeyOrder::kDescending ? ":d" : ":a");
}

// Under the keys and in the values the window has always stored ("utf8" for
// the encoding, the delimiter's byte as a number), so that a user's stored
// settings load as they did.
void write_options(QSettings& settings, const JobOptions& options) {
  settings.setValue("header", options.header);
  settings.setValue("exact", options.exact);
  settings.setValue("amounts", options.amounts);
  settings.setValue("strict", options.strict);
  settings.setValue("rfc4180", options.dialect.rfc4180);
  settings.setValue("delimiter", static_cast<int>(options.dialect.delimiter));
  settings.setValue("utf8", options.dialect.encoding == TextEncoding::kUtf8);
  settings.setValue("work_dir", bytes_of(options.work_dir.native()));
  // Capping before the cast bounds the stored number by kMaxJobThreads, whatever count was asked
  // for.
  settings.setValue("threads", static_cast<int>(std::min(options.threads, kMaxJobThreads)));
}

JobOptions read_options(const QSettings& settings) {
  JobOptions options;
  options.header = settings.value("header", false).toBool();
  options.exact = settings.value("exact", false).toBool();
  options.amounts = settings.value("amounts", false).toBool();
  options.strict = settings.value("strict", false).toBool();
  options.dialect.rfc4180 = settings.value("rfc4180", false).toBool();
  options.dialect.delimiter = static_cast<char>(settings.value("delimiter", int{','}).toInt());
  options.dialect.encoding =
      settings.value("utf8", false).toBool() ? TextEncoding::kUtf8 : TextEncoding::kCp932;
  options.work_dir = settings.value("work_dir").toByteArray().toStdString();
  // A negative stored number is raised to 0 first; cast directly to size_t, -1 would become a huge
  // thread count.
  options.threads = static_cast<std::size_t>(std::max(settings.value("threads", 0).toInt(), 0));
  return options;
}

}  // namespace

WindowSettings::WindowSettings() {
  if (QCoreApplication::organizationName().isEmpty()) return;
  settings_ = std::make_unique<QSettings>();
}

QByteArray WindowSettings::geometry() const {
  return settings_ ? settings_->value("window/geometry").toByteArray() : QByteArray();
}

void WindowSettings::set_geometry(const QByteArray& geometry) {
  if (settings_) settings_->setValue("window/geometry", geometry);
}

std::string WindowSettings::file(const char* dialog) const {
  if (!settings_) return {};
  return settings_->value(QString("dialogs/") + dialog).toByteArray().toStdString();
}

void WindowSettings::set_file(const char* dialog, const std::string& path) {
  if (settings_) settings_->setValue(QString("dialogs/") + dialog, bytes_of(path));
}

std::optional<JobOptions> WindowSettings::options() const {
  // Tells options that were never stored from stored ones that equal the defaults; read_options
  // alone would return defaults for both.
  if (!settings_ || !settings_->childGroups().contains("options")) return std::nullopt;
  settings_->beginGroup("options");
  JobOptions options = read_options(*settings_);
  settings_->endGroup();
  return options;
}

void WindowSettings::set_options(const JobOptions& options) {
  if (!settings_) return;
  settings_->beginGroup("options");
  write_options(*settings_, options);
  settings_->endGroup();
}

std::vector<std::string> WindowSettings::recent() const {
  std::vector<std::string> paths;
  if (!settings_) return paths;
  for (const QVariant& path : settings_->value("recent").toList()) {
    paths.push_back(path.toByteArray().toStdString());
  }
  return paths;
}

void WindowSettings::add_recent(const std::string& path) {
  if (!settings_) return;
  std::vector<std::string> paths = recent();
  // Removing the path before inserting it keeps the list free of duplicates: adding c to a, b, c
  // gives c, a, b.
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  paths.insert(paths.begin(), path);
  // A new path on a full list makes 11 entries, and the resize drops the last, the one least
  // recently added.
  if (paths.size() > kRecentFiles) paths.resize(kRecentFiles);
  QVariantList list;
  for (const std::string& kept : paths) list.append(bytes_of(kept));
  settings_->setValue("recent", list);
}

std::optional<FileUse> WindowSettings::use_of(const std::string& input) const {
  if (!settings_) return std::nullopt;
  settings_->beginGroup(file_key(input));
  std::optional<FileUse> use;
  // The "keys" entry marks an input as having a stored use; without it the result stays empty, and
  // the group is still closed below.
  if (settings_->contains("keys")) {
    use.emplace();
    const QStringList keys = settings_->value("keys").toStringList();
    use->keys.keycount = 0;
    for (const QString& key : keys) {
      const QStringList parts = key.split(':');
      // An entry without exactly three fields takes no slot, and the limit keeps the index within
      // kMaxKeys.
      if (parts.size() != 3 || use->keys.keycount >= kMaxKeys) continue;
      const auto index = static_cast<std::size_t>(use->keys.keycount++);
      use->keys.keyptr[index] = parts[0].toInt() - 1;
      use->keys.attr[index] = parts[1] == "n" ? KeyAttribute::kNumeric : KeyAttribute::kCharacter;
      use->keys.order[index] = parts[2] == "d" ? KeyOrder::kDescending : KeyOrder::kAscending;
    }
    const QVariantList names = settings_->value("key_names").toList();
    // Bounded by both counts, so a missing or shorter name list leaves the remaining names empty.
    for (int slot = 0; slot < use->keys.keycount && slot < names.size(); ++slot) {
      use->key_names[static_cast<std::size_t>(slot)] = names[slot].toByteArray().toStdString();
    }
    // Beside the keys, so that settings without them read as whole fields.
    const QStringList parts = settings_->value("key_parts").toStringList();
    for (int slot = 0; slot < use->keys.keycount && slot < parts.size(); ++slot) {
      KeyPart part;
      // The part is taken over only when parse_key_part returns an empty result; otherwise the
      // slot keeps its initial part.
      if (parse_key_part(parts[slot].toStdString(), part).empty()) {
        use->keys.part[static_cast<std::size_t>(slot)] = part;
      }
    }
    use->items_text = settings_->value("items").toByteArray().toStdString();
    use->options = read_options(*settings_);
  }
  settings_->endGroup();
  return use;
}

void WindowSettings::set_use_of(const std::string& input, const FileUse& use) {
  if (!settings_) return;
  settings_->beginGroup(file_key(input));
  QStringList keys;
  // Keys, names and parts are written as three lists in slot order, since use_of matches them by
  // index.
  for (int slot = 0; slot < use.keys.keycount; ++slot) keys << key_text(use.keys, slot);
  settings_->setValue("keys", keys);
  QVariantList names;
  for (int slot = 0; slot < use.keys.keycount; ++slot) {
    names.append(bytes_of(use.key_names[static_cast<std::size_t>(slot)]));
  }
  settings_->setValue("key_names", names);
  QStringList parts;
  for (int slot = 0; slot < use.keys.keycount; ++slot) {
    parts << QString::fromStdString(key_part_text(use.keys.part[static_cast<std::size_t>(slot)]));
  }
  settings_->setValue("key_parts", parts);
  settings_->setValue("items", bytes_of(use.items_text));
  // The options share this group with the key lists and "items", so a name added to write_options
  // must not equal one of those.
  write_options(*settings_, use.options);
  settings_->endGroup();
}

}  // namespace kelvorin
