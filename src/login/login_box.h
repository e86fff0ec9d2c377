#pragma once
// The login's message boxes: a caption, a fixed text, an icon and one OK
// button, modal to their owner. Tests put a recorder in place of the box.
#include <functional>
#include <string>

class QWidget;

namespace varnok::login {

enum class LoginBoxIcon { None, Exclamation, Stop };

// Shows the box and returns when it is closed.
void ShowLoginBox(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8, LoginBoxIcon icon);

// While set, ShowLoginBox calls the hook instead of showing anything.
using LoginBoxHook = std::function<void(const std::string& caption, const std::string& text, LoginBoxIcon icon)>;
void SetLoginBoxHook(LoginBoxHook hook);

}  // namespace varnok::login
