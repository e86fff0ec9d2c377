#include "platform/qt/served_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>

#include <chrono>

namespace varnok::platform {

namespace {

class ServedMimeData : public QMimeData {
 public:
  explicit ServedMimeData(std::shared_ptr<ManualResetEvent> served) : served_(std::move(served)) {}
  // Fetches before this (our own check that the text is there) do not count.
  void Arm() { armed_ = true; }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    QVariant data = QMimeData::retrieveData(mimeType, type);
    if (armed_) {
      // Set once the answer has gone out: the request's handling ends
      // (and the connection is flushed) before queued calls run.
      std::shared_ptr<ManualResetEvent> served = served_;
      QMetaObject::invokeMethod(QCoreApplication::instance(), [served] { served->Set(); }, Qt::QueuedConnection);
    }
    return data;
  }

 private:
  std::shared_ptr<ManualResetEvent> served_;
  bool armed_ = false;
};

}  // namespace

bool SetServedClipboardText(const std::string& utf8, const std::shared_ptr<ManualResetEvent>& served) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  served->Reset();
  const QString wanted = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  auto* data = new ServedMimeData(served);
  data->setText(wanted);
  clipboard->setMimeData(data);  // the clipboard owns it now
  // On X11 the text is only there while we own the selection.
  const bool ok = clipboard->ownsClipboard() || clipboard->text() == wanted;
  if (clipboard->mimeData() == data) data->Arm();
  return ok;
}

bool WaitServed(const ManualResetEvent& served, int ms, const ManualResetEvent& stop) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!served.IsSet()) {
    if (stop.IsSet() || std::chrono::steady_clock::now() >= end) return false;
    served.Wait(5);
  }
  return true;
}

}  // namespace varnok::platform
