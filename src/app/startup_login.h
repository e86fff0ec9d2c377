#pragma once
// The operator login a start-up waits for when the settings ask for one
// (LOGIN): the login settings are made sure of first, then the login is
// asked until an operator is let in or the operator gives up.
#include <functional>
#include <optional>

#include "app/tray_text.h"
#include "platform/boxes.h"

class QWidget;

namespace varnok::app {

// Outcome of one operator login dialog.
enum class LoginOutcome {
  Succeeded,    // the login says who logged in
  Cancelled,    // the program ends through Exit
  Failed,       // the dialog ended with OK but its check did not succeed: asked again
  Unavailable,  // no login dialog could be shown: at start-up this ends the program like Cancelled
};

// Opens a login dialog and returns; its answer comes through `done`, with
// who logged in on success.
using LoginDone = std::function<void(LoginOutcome outcome, const OperatorLogin& login)>;
using RunLoginDialog = std::function<void(LoginDone done)>;
// Makes sure the login settings are there: `done(false)` when the start-up
// must end (they are missing and cannot be set).
using EnsureLoginSettings = std::function<void(std::function<void(bool goOn)> done)>;

struct StartupLoginSteps {
  EnsureLoginSettings ensureSettings;  // unset: nothing to make sure of
  RunLoginDialog ask;                  // unset: no login can be asked for
  platform::Boxes& boxes;              // the box of a refused login
  QWidget* parent = nullptr;           // the box's parent
};

// Runs the start-up login: `done(login)` once an operator is let in,
// `done(nullopt)` when the start-up must end (the login settings missing,
// the login cancelled or unavailable). A refused login is said in a box and
// asked again; the run log gets a line for the refused and the cancelled
// ones.
void RunStartupLogin(StartupLoginSteps steps, std::function<void(std::optional<OperatorLogin> login)> done);

}  // namespace varnok::app
