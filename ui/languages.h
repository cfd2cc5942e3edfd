// The window's texts in the user's language: the panes and dialogs this
// window adds (ui/translations/, built in as :/i18n) and Qt's own buttons and
// dialogs (Qt's qtbase translations, from the translations folder of the Qt
// the program runs on, Debian's qt6-translations-l10n).
#pragma once

#include <QStringList>

namespace kelvorin {

// Installs the translations for QLocale()'s language into the application
// and returns the files it loaded; none for English, or where a file is
// missing (those texts stay English). The translators live as long as the
// application.
QStringList install_translations();

}  // namespace kelvorin
