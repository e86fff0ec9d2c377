#pragma once
// The one-line tip strip near the bottom-right corner of the screen: shows a
// text for a given time, then hides itself. Frameless with a thin border,
// stays on top, no taskbar entry, never takes the keyboard focus.
#include <QBrush>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>

#include "config/settings.h"
#include "display/tip_sink.h"
#include "display/x11_direct_paint.h"

class QLabel;

namespace varnok::display {

// 164 x 11 dialog units at 1.5 px per unit (16.5 rounded up).
inline constexpr int kTipWidth = 246;
inline constexpr int kTipHeight = 17;
// The text label: (8, 1) 140 x 10 units.
inline constexpr int kTipLabelX = 12;
inline constexpr int kTipLabelY = 1;
inline constexpr int kTipLabelWidth = 210;
inline constexpr int kTipLabelHeight = 15;
// Distance of the strip's top from the bottom of the screen.
inline constexpr int kTipAboveBottom = 50;
// How long ShowFor gives the window system at most to put the strip on the
// screen, and the quiet it waits for after drawing an exposure (a window
// manager may expose the strip again while it frames it).
inline constexpr int kExposeWaitMs = 500;
inline constexpr int kQuietRounds = 3;
inline constexpr int kQuietRoundMs = 10;

class CTipDlg : public QWidget, public TipSink {
  Q_OBJECT

 public:
  explicit CTipDlg(QWidget* parent = nullptr);  // created hidden, fixed size
  ~CTipDlg() override;

  std::string m_strText;  // UTF-8, shown by the next ShowFor
  const config::ColorRef m_crBack;
  const config::ColorRef m_crText;
  bool m_bShown = false;  // shown by ShowFor and not yet hidden by its timer

  // Hides a shown strip, puts m_strText into the label, shows the strip and
  // (re)starts the hide timer with `ms`, so a new text always gets its full
  // time.
  void ShowFor(int ms) override;
  void SetTipText(const std::string& utf8) override;
  // Hides the window directly; m_bShown stays set, the timer then finds the
  // strip hidden already.
  void HideTip() override;

  // Right edge on the primary screen's right edge, top 50 px above its
  // bottom; size unchanged. Moved aside when it would cover the window given
  // to KeepClearOf.
  void PlaceAtBottomRight();
  void KeepClearOf(const QWidget* other) { m_keepClear = other; }
  void MakeTopmost();

  // The one background brush, made on first use and kept for the window's
  // life (null before the first paint).
  const QBrush* BackgroundBrush() const { return m_brBack; }
  // The label's current text (UTF-8).
  std::string LabelText() const;
  bool TimerActive() const { return m_timer.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnTimer();
  void PaintNow();
  const QBrush& Brush();

  QLabel* m_label = nullptr;
  QBrush* m_brBack = nullptr;
  QTimer m_timer;
  X11DirectPaint m_direct;
  QPointer<const QWidget> m_keepClear;
};

}  // namespace varnok::display
