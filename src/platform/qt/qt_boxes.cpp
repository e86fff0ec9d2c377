#include "platform/qt/qt_boxes.h"

#include <QMessageBox>
#include <QString>

namespace varnok::platform {
namespace {

QMessageBox::Icon QtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return QMessageBox::NoIcon;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Exclamation: return QMessageBox::Warning;
    case BoxIcon::Stop: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QtBoxes::~QtBoxes() {
  waiting_.clear();
  afterBoxes_.clear();
  if (up_) {
    up_->disconnect();
    delete up_.data();
  }
}

void QtBoxes::Show(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8, BoxIcon icon,
                   Closed closed) {
  waiting_.push_back({owner != nullptr, owner, captionUtf8, textUtf8, icon, std::move(closed)});
  if (!up_) ShowNext();
}

void QtBoxes::AfterBoxes(Closed then) {
  if (!then) return;
  if (!up_ && waiting_.empty()) {
    then();
    return;
  }
  afterBoxes_.push_back(std::move(then));
}

void QtBoxes::ShowNext() {
  while (!waiting_.empty() && !up_) {
    Pending next = std::move(waiting_.front());
    waiting_.pop_front();
    // Its owner has gone, and with it what the box was about.
    if (next.owned && !next.owner) continue;
    auto* box = new QMessageBox(QtIcon(next.icon), QString::fromStdString(next.caption),
                                QString::fromStdString(next.text), QMessageBox::Ok, next.owner.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [this, closed = std::move(next.closed)] {
      up_ = nullptr;
      if (closed) closed();
      ShowNext();
    });
    // A box its owner took with it lets the next one up.
    QObject::connect(box, &QObject::destroyed, this, [this] {
      QMetaObject::invokeMethod(this, [this] { ShowNext(); }, Qt::QueuedConnection);
    });
    up_ = box;
    box->show();
  }
  if (up_) return;
  // Each may ask for boxes of its own; those after it wait for them.
  while (!afterBoxes_.empty() && !up_ && waiting_.empty()) {
    Closed then = std::move(afterBoxes_.front());
    afterBoxes_.erase(afterBoxes_.begin());
    then();
  }
}

}  // namespace varnok::platform
