#pragma once
// The scan worker as the main window runs it. A start refused because the
// earlier thread has not left yet (stuck in a reader call past its stop) is
// said once (a tip, the alarm tone and a log line) and tried again every
// second until it goes through.
#include <QObject>
#include <QTimer>
#include <functional>

#include "config/settings.h"
#include "display/tip_sink.h"
#include "platform/beeper.h"
#include "platform/key_injector.h"
#include "platform/reader/card_reader.h"
#include "scan/customer_record.h"
#include "scan/scan_worker.h"
#include "scan/worker_context.h"

namespace varnok::app {

class CWorkerRunner : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    // A start tried again has gone through.
    std::function<void()> restarted;
    // While true no further start is tried.
    std::function<bool()> ended;
  };

  // A refused start is said in `tip`.
  CWorkerRunner(platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper,
                display::TipSink& tip, scan::CustomerRecord& record, const config::ProcessSettings& process,
                Hooks hooks);

  // Starts the worker on `ctx` (its main window set); false when refused.
  bool Start(scan::WorkerContext& ctx);
  // Stops the worker and any start waiting to be tried again.
  void Stop();
  bool Running() const { return worker_.Running(); }
  bool StartPending() const { return retry_.isActive(); }

 private:
  void OnRetry();

  platform::Beeper& beeper_;
  display::TipSink& tip_;
  Hooks hooks_;
  scan::CScanWorker worker_;  // destroyed before the context it runs on
  scan::WorkerContext* ctx_ = nullptr;
  QTimer retry_;  // runs while a start waits for an earlier thread to leave
};

}  // namespace varnok::app
