#include "login/login_box.h"

#include <QMessageBox>
#include <QString>
#include <mutex>

namespace varnok::login {
namespace {
std::mutex g_mutex;
LoginBoxHook g_hook;
}  // namespace

void SetLoginBoxHook(LoginBoxHook hook) {
  std::lock_guard lock(g_mutex);
  g_hook = std::move(hook);
}

void ShowLoginBox(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8, LoginBoxIcon icon) {
  LoginBoxHook hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_hook;
  }
  if (hook) {
    hook(captionUtf8, textUtf8, icon);
    return;
  }
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  if (icon == LoginBoxIcon::Exclamation) qtIcon = QMessageBox::Warning;
  if (icon == LoginBoxIcon::Stop) qtIcon = QMessageBox::Critical;
  QMessageBox box(qtIcon, QString::fromStdString(captionUtf8), QString::fromStdString(textUtf8), QMessageBox::Ok,
                  owner);
  box.exec();
}

}  // namespace varnok::login
