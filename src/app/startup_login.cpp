#include "app/startup_login.h"

#include <memory>
#include <utility>

#include "app/message_box.h"
#include "log/run_log.h"
#include "res/strings.h"

namespace varnok::app {
namespace {

using Done = std::function<void(std::optional<OperatorLogin>)>;

// Asked until the operator is let in or gives up.
void Ask(std::shared_ptr<const StartupLoginSteps> steps, Done done) {
  auto answered = [steps, done](LoginOutcome outcome, const OperatorLogin& login) {
    switch (outcome) {
      case LoginOutcome::Succeeded:
        done(login);
        return;
      case LoginOutcome::Failed:
        log::WriteLog("操作员登录未成功", log::kLevelOperator);
        ShowMessageBox(steps->boxes, steps->parent, res::kLoginRefused, BoxIcon::Stop,
                       [steps, done] { Ask(steps, done); });
        return;
      case LoginOutcome::Cancelled:
      case LoginOutcome::Unavailable:
        log::WriteLog("启动登录已取消，程序退出", log::kLevelOperator);
        // A required login that cannot be asked for keeps the counter
        // closed, as a cancelled one does.
        done(std::nullopt);
        return;
    }
  };
  if (steps->ask)
    steps->ask(answered);
  else
    answered(LoginOutcome::Unavailable, {});
}

}  // namespace

void RunStartupLogin(StartupLoginSteps steps, Done done) {
  auto shared = std::make_shared<const StartupLoginSteps>(std::move(steps));
  if (!shared->ensureSettings) {
    Ask(shared, std::move(done));
    return;
  }
  shared->ensureSettings([shared, done = std::move(done)](bool goOn) {
    if (!goOn) {
      done(std::nullopt);
      return;
    }
    Ask(shared, done);
  });
}

}  // namespace varnok::app
