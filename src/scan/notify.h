#pragma once
// The notifications the scan worker (and a few windows) send the main window,
// and the main window's side of that seam as the worker sees it.
#include <string>

#include "platform/event.h"

namespace varnok::scan {

enum ScanNotifyKind : int {
  NotifyResult = 0,
  NotifyReshow = 1,
  NotifyTip = 2,
  NotifyRefresh = 3,
  NotifyIdle = 4,
  NotifyHold = 5,
  NotifyRelease = 6,
  NotifyBarcodeStale = 7,
};

// Implemented by the main window; called from the worker thread.
class ScanNotifyTarget {
 public:
  virtual ~ScanNotifyTarget() = default;
  // Blocks until the main window has handled the notification, or until
  // `stop` is signalled: then the notification is abandoned, is never acted
  // on afterwards, and the call returns false.
  virtual bool SendNotify(ScanNotifyKind kind, const platform::ManualResetEvent& stop) = 0;
  // Queued; the text travels with the notification.
  virtual void PostTip(const std::string& text) = 0;
  // Queued: the reader has been found (true) or is missing or has gone
  // (false). Called once per change the worker sees, and once at its start.
  virtual void PostReaderState(bool /*open*/) {}
  // Sets the clipboard's text on the user-interface thread and waits until it
  // is set (or `stop` is signalled). False when the clipboard cannot be set.
  virtual bool SetClipboardText(const std::string& utf8, const platform::ManualResetEvent& stop) = 0;
  // Waits up to `ms` (or until `stop`) for another program to have fetched
  // the text last set; true once it has. A program that pastes
  // asynchronously (GTK) would otherwise take a key sent after the paste
  // (Enter) before the text. Sides that cannot tell answer at once.
  virtual bool WaitPasteServed(int /*ms*/, const platform::ManualResetEvent& /*stop*/) { return true; }
};

}  // namespace varnok::scan
