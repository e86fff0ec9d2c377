#pragma once
// The texts Qt draws itself (message-box buttons, the colour picker, input
// context menus) in the desktop's language, from Qt's own translations.
class QCoreApplication;

namespace varnok::app {

// Installs the translation of Qt's texts for the system locale (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) when Qt has one; false when it has none (the
// texts stay English).
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace varnok::app
