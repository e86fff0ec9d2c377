#include "display/display_font.h"

#include <QString>
#include <QStringList>

namespace varnok::display {

namespace {
const char* const kFaceName = "宋体";
}

QFont DisplayFont() {
  const QString face = QString::fromUtf8(kFaceName);
  static const bool substituted = [&face] {
    QFont::insertSubstitutions(face, {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                      QStringLiteral("WenQuanYi Micro Hei"),
                                      QStringLiteral("WenQuanYi Zen Hei"),
                                      QStringLiteral("Noto Sans CJK SC"),
                                      QStringLiteral("Droid Sans Fallback")});
    return true;
  }();
  (void)substituted;
  QFont font;
  font.setFamilies({face, QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
  return font;
}

}  // namespace varnok::display
