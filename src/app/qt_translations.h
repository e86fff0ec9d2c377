#pragma once
// The texts Qt draws itself (message-box buttons, the colour picker, input
// context menus). The program's own texts are Chinese whatever the desktop's
// language, so Qt's are too: a box never says "确定" in one place and "OK"
// beside it.
class QCoreApplication;

namespace varnok::app {

// Installs Qt's own Chinese translation (qtbase_zh_CN from Qt's
// translations folder) regardless of the locale; false when it is not
// installed (the texts stay English).
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace varnok::app
