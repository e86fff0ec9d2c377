#pragma once
// The program's message boxes: a fixed text, the application title as the
// caption, one OK button. Tests put a recorder in place of the box.
#include <functional>
#include <string>

class QWidget;

namespace varnok::app {

enum class BoxIcon { None, Information, Exclamation, Stop };

// Shows the box modally and returns when it is closed.
void ShowMessageBox(QWidget* parent, const std::string& utf8, BoxIcon icon);

// While set, ShowMessageBox calls the hook instead of showing anything.
using MessageBoxHook = std::function<void(const std::string& utf8, BoxIcon icon)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace varnok::app
