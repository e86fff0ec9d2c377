#include "display/tip_dlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include "display/display_font.h"
#include "display/placement.h"
#include "platform/qt/window_rect.h"

namespace varnok::display {

CTipDlg::CTipDlg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      m_crBack(config::Rgb(255, 255, 200)),
      m_crText(config::Rgb(255, 0, 0)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kTipWidth, kTipHeight);
  setFont(DisplayFont());

  // A transparent label in the fixed text colour; the strip paints the
  // background under it. Plain text only: the texts come partly from the
  // card reader library.
  m_label = new QLabel(this);
  m_label->setGeometry(kTipLabelX, kTipLabelY, kTipLabelWidth, kTipLabelHeight);
  m_label->setTextFormat(Qt::PlainText);
  m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  m_label->setWordWrap(true);
  m_label->setAutoFillBackground(false);
  m_label->setFocusPolicy(Qt::NoFocus);
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette pal = m_label->palette();
  pal.setColor(QPalette::WindowText, ToQColor(m_crText));
  m_label->setPalette(pal);

  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);  // a new text gets its full time, never less
  connect(&m_timer, &QTimer::timeout, this, &CTipDlg::OnTimer);
}

CTipDlg::~CTipDlg() { delete m_brBack; }

const QBrush& CTipDlg::Brush() {
  if (!m_brBack) m_brBack = new QBrush(ToQColor(m_crBack), Qt::SolidPattern);
  return *m_brBack;
}

void CTipDlg::SetTipText(const std::string& utf8) { m_strText = utf8; }

void CTipDlg::ShowFor(int ms) {
  m_label->setText(QString::fromUtf8(m_strText.data(), static_cast<qsizetype>(m_strText.size())));
  m_direct.Prepare(*this);
  // A strip still up (shown here, or by a caller directly) is taken down and
  // put up anew, so the window system maps and exposes it again.
  if (m_bShown || isVisible()) {
    hide();
    m_bShown = false;
  }
  show();
  PaintNow();
  m_timer.start(ms < 0 ? 0 : ms);  // replaces a running one
  m_bShown = true;
}

// Callers often go on to block this thread (a database connection may take
// its whole time-out), so the text must reach the screen now rather than at
// the next turn of the event loop, and without turning that loop: it would
// run queued notifications, timers and posted key-downs inside the caller.
// On X11 the strip is drawn straight into its window once the server has
// mapped and exposed it (a window manager may expose it more than once while
// it frames it: each exposure is drawn, until a short quiet). Qt paints it
// again itself when its loop next runs.
void CTipDlg::PaintNow() {
  if (m_direct.PaintWhenExposed(*this, kExposeWaitMs, kQuietRounds * kQuietRoundMs)) return;
  repaint();  // elsewhere (offscreen) Qt's own painting is all there is
}

void CTipDlg::HideTip() { hide(); }

void CTipDlg::OnTimer() {
  if (!m_bShown) return;
  m_timer.stop();
  hide();
  m_bShown = false;
}

void CTipDlg::PlaceAtBottomRight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect g = screen->geometry();
  QRect r(QPoint(g.x() + g.width() - width(), g.y() + g.height() - kTipAboveBottom), size());
  if (m_keepClear && m_keepClear->isVisible()) r = ClearOf(g, r, platform::ScreenRect(*m_keepClear));
  move(r.topLeft());
}

void CTipDlg::MakeTopmost() { raise(); }

std::string CTipDlg::LabelText() const { return m_label->text().toStdString(); }

void CTipDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Brush());
  // The thin border.
  painter.setPen(QColor(0, 0, 0));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace varnok::display
