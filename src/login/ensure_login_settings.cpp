#include "login/ensure_login_settings.h"

#include <string>

#include "config/settings.h"
#include "log/run_log.h"
#include "login/check_operator.h"
#include "login/login_box.h"
#include "login/login_texts.h"
#include "res/strings.h"

namespace varnok::login {

EnsureResult EnsureLoginSettings(QWidget* owner, const std::function<bool()>& runSettingsDialog) {
  const bool present = !config::IniRead(config::kSectionAutoInput, kKeyServer).empty() &&
                       !config::IniRead(config::kSectionAutoInput, kKeyUser).empty() &&
                       !config::IniRead(config::kSectionAutoInput, kKeyCode).empty();
  if (present) return EnsureResult::Present;
  ShowLoginBox(owner, res::kProductName, kBoxConfigureFirst, LoginBoxIcon::None);
  if (!runSettingsDialog) {
    log::WriteLog("登录设置不全(SERVER、USER、CODE)，且没有设置对话框可以配置：程序退出", log::kLevelConnect);
    return EnsureResult::NoSettingsDialog;
  }
  while (!runSettingsDialog()) {
  }
  return EnsureResult::Saved;
}

}  // namespace varnok::login
