#pragma once
// Clipboard text that tells when another program has fetched it. On X11 a
// paste is a request to the clipboard's owner; GTK programs make it
// asynchronously, so a key sent right after Ctrl+V (Enter) can reach them
// before the pasted text does.
#include <memory>
#include <string>

#include "platform/event.h"

namespace varnok::platform {

// Sets the clipboard's text (on the GUI thread) and resets `served`, which
// is set once another program's request for the text has been answered.
// False when the text is not on the clipboard afterwards.
bool SetServedClipboardText(const std::string& utf8, const std::shared_ptr<ManualResetEvent>& served);

// Waits up to `ms` for `served`, or until `stop`; true when it was served.
bool WaitServed(const ManualResetEvent& served, int ms, const ManualResetEvent& stop);

}  // namespace varnok::platform
