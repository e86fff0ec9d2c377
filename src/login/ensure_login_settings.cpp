#include "login/ensure_login_settings.h"

#include <memory>
#include <string>

#include "config/settings.h"
#include "log/run_log.h"
#include "login/check_operator.h"
#include "login/login_texts.h"
#include "res/strings.h"

namespace varnok::login {
namespace {

// Runs the settings dialog until it is saved, then `done`.
void RunUntilSaved(SettingsDialogRunner run, std::function<void(EnsureResult)> done) {
  auto again = run;
  again([run = std::move(run), done = std::move(done)](bool saved) mutable {
    if (saved) {
      if (done) done(EnsureResult::Saved);
      return;
    }
    RunUntilSaved(std::move(run), std::move(done));
  });
}

}  // namespace

void EnsureLoginSettings(platform::Boxes& boxes, QWidget* owner, const SettingsDialogRunner& runSettingsDialog,
                         std::function<void(EnsureResult)> done) {
  const bool present = !config::IniRead(config::kSectionAutoInput, kKeyServer).empty() &&
                       !config::IniRead(config::kSectionAutoInput, kKeyUser).empty() &&
                       !config::IniRead(config::kSectionAutoInput, kKeyCode).empty();
  if (present) {
    if (done) done(EnsureResult::Present);
    return;
  }
  boxes.Show(owner, res::kProductName, kBoxConfigureFirst, platform::BoxIcon::None,
             [run = runSettingsDialog, done = std::move(done)]() mutable {
               if (!run) {
                 log::WriteLog("登录设置不全(SERVER、USER、CODE)，且没有设置对话框可以配置：程序退出",
                               log::kLevelConnect);
                 if (done) done(EnsureResult::NoSettingsDialog);
                 return;
               }
               RunUntilSaved(std::move(run), std::move(done));
             });
}

}  // namespace varnok::login
