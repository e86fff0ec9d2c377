#pragma once
// The font both display windows draw with.
#include <QColor>
#include <QFont>

#include "config/settings.h"

namespace varnok::display {

// 12 pixels high, face "宋体" with fallbacks to the CJK faces found on Linux
// desktops, so Chinese glyphs render whichever of them is installed.
QFont DisplayFont();

inline QColor ToQColor(config::ColorRef c) {
  return QColor(config::RedOf(c), config::GreenOf(c), config::BlueOf(c));
}

}  // namespace varnok::display
