#pragma once
// The worker's context block, owned by the main window.
#include <atomic>
#include <cstdint>
#include <memory>

#include "config/scan_settings.h"
#include "platform/event.h"
#include "scan/notify.h"

namespace varnok::scan {

inline constexpr int kHoldKeyCode = 50501;
inline constexpr int kReleaseKeyCode = 50502;

struct WorkerContext {
  ScanNotifyTarget* MainWindow = nullptr;
  // Created by the worker's start (initial states: stop no, stopped no,
  // pause yes, result-shown yes, hold no).
  std::unique_ptr<platform::ManualResetEvent> StopEvent;
  std::unique_ptr<platform::ManualResetEvent> StoppedEvent;
  std::unique_ptr<platform::ManualResetEvent> PauseEvent;
  std::unique_ptr<platform::ManualResetEvent> ResultShownEvent;
  // The settings the next start hands the thread (it keeps its own copy).
  config::ScanSettings Settings;
  std::atomic<int32_t> OutputAllowed{0};
  // Counts the new cards the worker has taken up, so the main window can
  // tell whether what it shows belongs to the card now on the reader.
  std::atomic<uint32_t> CardSeq{0};
  std::unique_ptr<platform::ManualResetEvent> ScanHoldEvent;
};

}  // namespace varnok::scan
