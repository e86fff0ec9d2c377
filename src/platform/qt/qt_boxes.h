#pragma once
// The boxes the program shows: Qt's message box, application-modal, deleted
// once closed. One box is up at a time: a box asked for while another is up
// follows it, so the operator reads them in the order they were asked for.
#include <QObject>
#include <QPointer>
#include <deque>
#include <vector>

#include "platform/boxes.h"

namespace varnok::platform {

class QtBoxes : public QObject, public Boxes {
 public:
  QtBoxes() = default;
  // Boxes still up are closed without their continuations.
  ~QtBoxes() override;
  QtBoxes(const QtBoxes&) = delete;
  QtBoxes& operator=(const QtBoxes&) = delete;

  void Show(QWidget* owner, const std::string& captionUtf8, const std::string& textUtf8, BoxIcon icon,
            Closed closed = {}) override;
  void AfterBoxes(Closed then) override;

 private:
  struct Pending {
    bool owned = false;  // asked for with an owner, which must still be there
    QPointer<QWidget> owner;
    std::string caption, text;
    BoxIcon icon = BoxIcon::None;
    Closed closed;
  };
  void ShowNext();

  std::deque<Pending> waiting_;
  std::vector<Closed> afterBoxes_;
  QPointer<QWidget> up_;
};

}  // namespace varnok::platform
