#pragma once
// The program's own message boxes: a fixed text with the application title
// as the caption.
#include <string>

#include "platform/boxes.h"

namespace varnok::app {

using platform::BoxIcon;

// Shows the box and returns at once; `closed` runs once it has been closed.
void ShowMessageBox(platform::Boxes& boxes, QWidget* parent, const std::string& utf8, BoxIcon icon,
                    platform::Boxes::Closed closed = {});

}  // namespace varnok::app
