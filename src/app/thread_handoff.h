#pragma once
// A call the scan worker hands to the user-interface thread and waits for.
#include <QObject>
#include <functional>

#include "platform/event.h"

namespace varnok::app {

// Runs `call` on the thread of `context` and gives its result: at once when
// already there, else queued to that thread and waited for. The wait gives up
// once `stop` is signalled (false then); a call given up on before it began
// is never run.
bool RunOnThreadOf(QObject* context, std::function<bool()> call, const platform::ManualResetEvent& stop);

}  // namespace varnok::app
