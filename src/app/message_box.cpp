#include "app/message_box.h"

#include <QMessageBox>
#include <QString>
#include <mutex>

#include "res/strings.h"

namespace varnok::app {
namespace {
std::mutex g_mutex;
MessageBoxHook g_hook;
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(g_mutex);
  g_hook = std::move(hook);
}

void ShowMessageBox(QWidget* parent, const std::string& utf8, BoxIcon icon) {
  MessageBoxHook hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_hook;
  }
  if (hook) {
    hook(utf8, icon);
    return;
  }
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  switch (icon) {
    case BoxIcon::None: qtIcon = QMessageBox::NoIcon; break;
    case BoxIcon::Information: qtIcon = QMessageBox::Information; break;
    case BoxIcon::Exclamation: qtIcon = QMessageBox::Warning; break;
    case BoxIcon::Stop: qtIcon = QMessageBox::Critical; break;
  }
  QMessageBox box(qtIcon, QString::fromUtf8(res::kProductName), QString::fromUtf8(utf8.c_str()), QMessageBox::Ok,
                  parent);
  box.exec();
}

}  // namespace varnok::app
