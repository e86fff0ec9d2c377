#pragma once
// What the information window shows, as plain values: the customer of one
// card, and what one scan notification asks of the window.
#include <optional>
#include <string>

#include "config/settings.h"

namespace varnok::display {

// The customer as the information window draws it. All texts UTF-8; the
// photo path is relative to the current directory.
struct CustomerView {
  config::ColorRef backColor = config::Rgb(255, 128, 192);
  config::ColorRef textColor = config::Rgb(250, 250, 0);
  bool showPhoto = false;
  std::string number;  // the identifier being typed
  std::string status;
  std::string name;
  std::string dept;
  std::string photoPath;
  std::string remark;
};

// One notification's work for the information window, carried out in this
// order: placed by LEFT and UP; given new content (hidden first, so that it
// repaints); shown or hidden; brought on top with its pending paint done.
struct InfoUpdate {
  int left = 0;
  int up = 0;
  // A new customer. With `keepPhotoPath` the window keeps the photo path it
  // has (the photo is then not drawn anyway).
  std::optional<CustomerView> content;
  bool keepPhotoPath = false;
  enum class Visibility { Unchanged, Show, Hide };
  Visibility visibility = Visibility::Unchanged;
  bool raise = false;
};

}  // namespace varnok::display
