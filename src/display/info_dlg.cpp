#include "display/info_dlg.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>

#include "display/display_font.h"
#include "display/placement.h"
#include "platform/qt/window_rect.h"

namespace varnok::display {

namespace {

// Text cells are given by their top-left corner.
struct Line {
  int x, y;
};
constexpr Line kNameLine{10, 15};
constexpr Line kStatusLine{10, 35};
constexpr Line kNumberLine{10, 55};
constexpr Line kDeptLine{10, 70};
constexpr Line kRemarkLine{10, 120};
// The department text wraps inside (45,70)-(160,118).
const QRect kDeptRect(QPoint(45, 70), QPoint(160 - 1, 118 - 1));

const char* const kBlank = "                                 ";  // 33 spaces

// Draws `text` with its cell's top-left at (x, y) on an opaque background of
// the painter's background brush.
void TextOut(QPainter& painter, const QFontMetrics& fm, int x, int y, const QString& text) {
  const int width = fm.horizontalAdvance(text);
  painter.fillRect(QRect(x, y, width, fm.height()), painter.background());
  painter.drawText(QPoint(x, y + fm.ascent()), text);
}

}  // namespace

CInfoDlg::CInfoDlg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      m_font(DisplayFont()) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kInfoWidth, kInfoHeight);
  setFont(m_font);
}

CInfoDlg::~CInfoDlg() = default;

QPoint CInfoDlg::PlacementFor(const QRect& screen, const QSize& size, int left, int up) {
  const int x = screen.width() * (100 - left) / 100 - size.width();
  const int y = screen.height() * (100 - up) / 100 - size.height();
  return QPoint(screen.x() + x, screen.y() + y);
}

void CInfoDlg::PlaceBy(int left, int up) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect g = screen->geometry();
  QRect r = InsideScreen(g, QRect(PlacementFor(g, size(), left, up), size()));
  if (m_keepClear && m_keepClear->isVisible()) r = ClearOf(g, r, platform::ScreenRect(*m_keepClear));
  move(r.topLeft());
}

void CInfoDlg::MakeTopmost() { raise(); }

void CInfoDlg::SetView(const CustomerView& view) {
  m_view = view;
  update();
}

void CInfoDlg::Apply(const InfoUpdate& u) {
  PlaceBy(u.left, u.up);
  if (u.content) {
    const std::string photoPath = m_view.photoPath;
    m_view = *u.content;
    if (u.keepPhotoPath) m_view.photoPath = photoPath;
    // Hidden and shown again, so that it repaints with the new content.
    hide();
  }
  if (u.visibility == InfoUpdate::Visibility::Show) show();
  if (u.visibility == InfoUpdate::Visibility::Hide) hide();
  if (u.raise) {
    MakeTopmost();
    // Paints only what is pending for it (the content just changed); a
    // re-show of an unchanged window paints nothing, as nothing changed.
    if (isVisible()) QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
  }
}

QRect CInfoDlg::PhotoRect() const {
  // Client rectangle with left +160, top +10, right -5, bottom -6.
  return QRect(QPoint(160, 10), QPoint(width() - 5 - 1, height() - 6 - 1));
}

void CInfoDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor back = ToQColor(m_view.backColor);
  const QColor text = ToQColor(m_view.textColor);

  painter.setFont(m_font);
  painter.fillRect(rect(), back);
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(back);
  painter.setPen(text);
  const QFontMetrics fm(m_font);

  const QString blank = QString::fromUtf8(kBlank);
  for (const Line& line : {kNameLine, kStatusLine, kNumberLine, kDeptLine, kRemarkLine})
    TextOut(painter, fm, line.x, line.y, blank);

  auto u8 = [](const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
  TextOut(painter, fm, kNameLine.x, kNameLine.y, QStringLiteral("姓名：") + u8(m_view.name));
  TextOut(painter, fm, kStatusLine.x, kStatusLine.y, QStringLiteral("状态：") + u8(m_view.status));
  TextOut(painter, fm, kNumberLine.x, kNumberLine.y, QStringLiteral("号码：") + u8(m_view.number));
  TextOut(painter, fm, kDeptLine.x, kDeptLine.y, QStringLiteral("部门："));
  painter.save();
  painter.setClipRect(kDeptRect);
  painter.drawText(kDeptRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, u8(m_view.dept));
  painter.restore();
  TextOut(painter, fm, kRemarkLine.x, kRemarkLine.y, QStringLiteral("备注：") + u8(m_view.remark));

  painter.setBackgroundMode(Qt::TransparentMode);
  PaintPhoto(painter);

  // The thin static edge: shadow on top and left, highlight on bottom and right.
  const QRect r = rect();
  painter.setPen(QColor(160, 160, 160));
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(QColor(255, 255, 255));
  painter.drawLine(r.bottomLeft() + QPoint(1, 0), r.bottomRight());
  painter.drawLine(r.topRight() + QPoint(0, 1), r.bottomRight());
}

void CInfoDlg::PaintPhoto(QPainter& painter) {
  if (!m_view.showPhoto || m_view.photoPath.empty()) return;
  const QImage* image = m_photo.Get(m_view.photoPath, PhotoRect().size());
  if (!image) return;
  // Decoded at the rectangle's size: drawn as it is.
  painter.drawImage(PhotoRect().topLeft(), *image);
}

}  // namespace varnok::display
