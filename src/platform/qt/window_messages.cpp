#include "platform/qt/window_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <mutex>
#include <unordered_map>

namespace varnok::platform {
namespace {

QEvent::Type KeyDownEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class KeyDownEvent : public QEvent {
 public:
  explicit KeyDownEvent(const KeyDownMessage& msg) : QEvent(KeyDownEventType()), msg_(msg) {}
  const KeyDownMessage& message() const { return msg_; }

 private:
  KeyDownMessage msg_;
};

// Delivers the messages that reach one registered window.
class MessageFilter : public QObject {
 public:
  MessageFilter(QObject* parent, MessageTarget* target) : QObject(parent), target_(target) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != KeyDownEventType()) return QObject::eventFilter(watched, event);
    const auto& msg = static_cast<KeyDownEvent*>(event)->message();
    if (target_ && !target_->PreTranslateMessage(msg)) target_->OnKeyDownMessage(msg);
    return true;
  }

 private:
  MessageTarget* target_;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowHandle, QWidget*> windows;
  WindowHandle next = 0x10000;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

WindowRegistration::WindowRegistration(QWidget* window, MessageTarget* target) {
  auto& r = TheRegistry();
  filter_ = new MessageFilter(nullptr, target);
  window->installEventFilter(filter_);
  std::lock_guard lock(r.mutex);
  handle_ = r.next;
  r.next += 4;
  r.windows.emplace(handle_, window);
}

WindowRegistration::~WindowRegistration() {
  auto& r = TheRegistry();
  QWidget* window = nullptr;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(handle_);
    if (it != r.windows.end()) {
      window = it->second;
      r.windows.erase(it);
    }
  }
  if (window) {
    window->removeEventFilter(filter_);
    // Anything still queued for this handle is ours to drop.
    QCoreApplication::removePostedEvents(window, KeyDownEventType());
  }
  delete filter_;
}

QWidget* WindowFromHandle(WindowHandle handle) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(handle);
  return it == r.windows.end() ? nullptr : it->second;
}

WindowHandle HandleOfWindow(const QWidget* window) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& [h, w] : r.windows)
    if (w == window) return h;
  return 0;
}

bool PostKeyDown(WindowHandle window, int key, intptr_t param) {
  auto& r = TheRegistry();
  // The lock is held while posting: a registration cannot go (and its window
  // cannot be destroyed) between the look-up and the post.
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(window);
  if (it == r.windows.end()) return false;
  QCoreApplication::postEvent(it->second, new KeyDownEvent({window, key, param}));
  return true;
}

PostKeyDownFn PostKeyDownEntry() { return &VarnokPostKeyDown; }

}  // namespace varnok::platform

extern "C" int VarnokPostKeyDown(uintptr_t window, int key, intptr_t param) {
  return varnok::platform::PostKeyDown(window, key, param) ? 1 : 0;
}
