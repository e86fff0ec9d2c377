#include "app/message_box.h"

#include "res/strings.h"

namespace varnok::app {

void ShowMessageBox(platform::Boxes& boxes, QWidget* parent, const std::string& utf8, BoxIcon icon,
                    platform::Boxes::Closed closed) {
  boxes.Show(parent, res::kProductName, utf8, icon, std::move(closed));
}

}  // namespace varnok::app
