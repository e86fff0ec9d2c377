#include "app/worker_runner.h"

#include <utility>

#include "log/run_log.h"

namespace varnok::app {
namespace {

constexpr int kRetryMs = 1000;

constexpr const char* kScanStoppedTip = "Varnok---读卡线程未退出,扫描已停止!";
constexpr const char* kScanStoppedLog = "读卡线程停止后仍未退出，扫描已停止，稍后重试启动";

}  // namespace

CWorkerRunner::CWorkerRunner(platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper,
                             display::TipSink& tip, scan::CustomerRecord& record,
                             const config::ProcessSettings& process, Hooks hooks)
    : beeper_(beeper), tip_(tip), hooks_(std::move(hooks)), worker_(reader, injector, beeper, record, process) {
  retry_.setSingleShot(false);
  connect(&retry_, &QTimer::timeout, this, &CWorkerRunner::OnRetry);
}

bool CWorkerRunner::Start(scan::WorkerContext& ctx) {
  ctx_ = &ctx;
  if (worker_.StartWorker(ctx)) {
    retry_.stop();
    return true;
  }
  if (worker_.EarlierThreadAlive() && !retry_.isActive()) {
    // Scanning is stopped until that thread leaves: never silently.
    tip_.ShowText(kScanStoppedTip, display::kTipShowMs);
    beeper_.Play(platform::kAlarmTone);
    log::WriteLog(kScanStoppedLog, log::kLevelScanWorker);
    retry_.start(kRetryMs);
  }
  return false;
}

void CWorkerRunner::OnRetry() {
  if ((hooks_.ended && hooks_.ended()) || worker_.Running() || !ctx_) {
    retry_.stop();
    return;
  }
  if (worker_.EarlierThreadAlive()) return;
  if (!Start(*ctx_)) return;
  if (hooks_.restarted) hooks_.restarted();
}

void CWorkerRunner::Stop() {
  retry_.stop();
  worker_.StopWorker();
}

}  // namespace varnok::app
