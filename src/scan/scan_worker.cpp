#include "scan/scan_worker.h"

namespace varnok::scan {

struct CScanWorker::Impl {
  Impl(CardReader& r, platform::KeyInjector& i) : reader(r), injector(i) {}
  CardReader& reader;
  platform::KeyInjector& injector;
};

CScanWorker::CScanWorker(CardReader& reader, platform::KeyInjector& injector)
    : impl_(std::make_unique<Impl>(reader, injector)) {}
CScanWorker::~CScanWorker() = default;
bool CScanWorker::StartWorker(WorkerContext&) { return false; }
bool CScanWorker::StopWorker() { return true; }
bool CScanWorker::Running() const { return false; }
int ScanThreadProc(WorkerContext&, CardReader&, platform::KeyInjector&) { return 0; }

}  // namespace varnok::scan
