/*
 * Loads the translation files for the current locale and installs them in the application,
 * collecting the path of each one that took effect.
 */
#include "ui/languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kelvorin {
namespace {

void load(const QString& name, const QString& folder, QStringList& loaded) {
  // Needs the application object to exist already, as it becomes the translator's parent and keeps
  // it alive.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(), name, QStringLiteral("_"), folder) &&
      QCoreApplication::installTranslator(translator)) {
    loaded << translator->filePath();
  } else {
    // Without this, an unused translator would stay until the application ends.
    delete translator;
  }
}

}  // namespace

QStringList install_translations() {
  QStringList loaded;
  load(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath), loaded);
  // Installed last, so looked up first.
  load(QStringLiteral("kelvorin"), QStringLiteral(":/i18n"), loaded);
  return loaded;
}

}  // namespace kelvorin
