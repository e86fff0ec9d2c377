#pragma once
// The start-up step before the first login: the three login settings must be
// in the settings file, else the operator is sent to the settings dialog.
#include <functional>

class QWidget;

namespace varnok::login {

enum class EnsureResult {
  Present,           // SERVER, USER and CODE were all there
  Saved,             // the settings dialog was run until it was saved
  NoSettingsDialog,  // a setting is missing and there is no settings dialog to set it
};

// Reads SERVER, USER and CODE (as stored, not decoded). When one is empty it
// shows "请先配置【登录设置】的内容!" and runs `runSettingsDialog` again and
// again until it reports OK; whether the saved values are there is not
// checked again. With no settings dialog (an empty function) the box is shown
// and NoSettingsDialog returned, with a line in the run log.
EnsureResult EnsureLoginSettings(QWidget* owner, const std::function<bool()>& runSettingsDialog);

}  // namespace varnok::login
