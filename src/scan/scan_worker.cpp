#include "scan/scan_worker.h"

#include <exception>
#include <mutex>
#include <thread>

#include "config/settings.h"
#include "scan/scan_loop.h"

namespace varnok::scan {

namespace {

constexpr int kStopTimeoutMs = 2500;

}  // namespace

struct CScanWorker::Impl {
  Impl(platform::CardReader& r, platform::KeyInjector& i, platform::Beeper& b, CustomerRecord& c,
       const config::ProcessSettings& p)
      : reader(r), injector(i), beeper(b), record(c), process(p) {}
  platform::CardReader& reader;
  platform::KeyInjector& injector;
  platform::Beeper& beeper;
  CustomerRecord& record;
  const config::ProcessSettings& process;
  mutable std::mutex mutex;
  std::thread thread;
  WorkerContext* ctx = nullptr;
  platform::ManualResetEvent* stopped = nullptr;  // the thread's own
  bool running = false;

  // A thread that was asked to stop and has left by now is joined.
  bool ReapLeftThread() {
    if (!thread.joinable()) return true;
    if (stopped != nullptr && stopped->IsSet()) {
      thread.join();
      return true;
    }
    return false;
  }
};

CScanWorker::CScanWorker(platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper,
                         CustomerRecord& record, const config::ProcessSettings& process)
    : impl_(std::make_unique<Impl>(reader, injector, beeper, record, process)) {}

CScanWorker::~CScanWorker() {
  if (Running()) StopWorker();
  std::lock_guard lock(impl_->mutex);
  if (!impl_->ReapLeftThread()) {
    // Still inside a reader call after its stop: it owns nothing of ours
    // but the context's events, which outlive it in the context.
    impl_->thread.detach();
  }
}

bool CScanWorker::StartWorker(WorkerContext& ctx) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running || !impl_->ReapLeftThread() || ctx.MainWindow == nullptr) return false;
    // The thread works on its own copy, taken now: the owner may reload the
    // settings while an earlier thread that did not stop in time still runs.
    const config::ScanSettings settings = ctx.Settings;
    const bool hookMode = impl_->process.USEHOOK != 0;

    ctx.StopEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.StoppedEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.PauseEvent = std::make_unique<platform::ManualResetEvent>(true);
    ctx.ResultShownEvent = std::make_unique<platform::ManualResetEvent>(true);
    ctx.ScanHoldEvent = std::make_unique<platform::ManualResetEvent>(false);
    try {
      platform::CardReader& reader = impl_->reader;
      platform::KeyInjector& injector = impl_->injector;
      platform::Beeper& beeper = impl_->beeper;
      CustomerRecord& record = impl_->record;
      impl_->thread = std::thread([&ctx, settings, hookMode, &record, &reader, &injector, &beeper] {
        ScanThreadProc(ctx, settings, hookMode, record, reader, injector, beeper);
      });
    } catch (const std::exception&) {
      ctx.StopEvent.reset();
      ctx.StoppedEvent.reset();
      ctx.PauseEvent.reset();
      ctx.ResultShownEvent.reset();
      ctx.ScanHoldEvent.reset();
      return false;
    }
    impl_->ctx = &ctx;
    impl_->stopped = ctx.StoppedEvent.get();
    impl_->running = true;
  }
  impl_->beeper.Play(platform::kSwitchTone);
  return true;
}

bool CScanWorker::StopWorker() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running) {
      impl_->ctx->StopEvent->Set();
      if (impl_->stopped->Wait(kStopTimeoutMs)) impl_->thread.join();
      // Otherwise the thread is left to finish its reader call; a start
      // refuses until it has left.
      impl_->running = false;
    }
  }
  impl_->beeper.Play(platform::kSwitchTone);
  return true;
}

bool CScanWorker::EarlierThreadAlive() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->running && impl_->thread.joinable() && !(impl_->stopped && impl_->stopped->IsSet());
}

bool CScanWorker::Running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

}  // namespace varnok::scan
