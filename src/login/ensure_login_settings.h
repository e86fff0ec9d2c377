#pragma once
// The start-up step before the first login: the three login settings must be
// in the settings file, else the operator is sent to the settings dialog.
#include <functional>

#include "platform/boxes.h"

class QWidget;

namespace varnok::login {

enum class EnsureResult {
  Present,           // SERVER, USER and CODE were all there
  Saved,             // the settings dialog was run until it was saved
  NoSettingsDialog,  // a setting is missing and there is no settings dialog to set it
};

// Opens the settings dialog and returns; `done(saved)` once it has closed.
using SettingsDialogRunner = std::function<void(std::function<void(bool saved)> done)>;

// Reads SERVER, USER and CODE (as stored, not decoded). When one is empty it
// shows "请先配置【登录设置】的内容!" and, once that is closed, runs
// `runSettingsDialog` again and again until it reports OK; whether the saved
// values are there is not checked again. With no settings dialog (an empty
// function) the box is shown and NoSettingsDialog given, with a line in the
// run log. `done` gets the result once it is known (at once when the
// settings are there).
void EnsureLoginSettings(platform::Boxes& boxes, QWidget* owner, const SettingsDialogRunner& runSettingsDialog,
                         std::function<void(EnsureResult)> done);

}  // namespace varnok::login
