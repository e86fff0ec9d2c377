#pragma once
// The customer information window: five lines of text on the left and the
// customer's photo on the right, in the colours of the customer's status.
// It is frameless, stays on top, has no taskbar entry and never takes the
// keyboard focus (the identifier is typed into another program meanwhile).
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <string>

#include "config/settings.h"
#include "display/customer_view.h"
#include "display/photo_cache.h"

class QPainter;

namespace varnok::display {

// Client size in pixels: 169 x 92 dialog units at 1.5 px per unit with the
// 9 pt dialog font (253.5 rounded up). The thin edge is drawn on the
// outermost ring of pixels, so client and window coordinates coincide.
inline constexpr int kInfoWidth = 254;
inline constexpr int kInfoHeight = 138;

class CInfoDlg : public QWidget {
  Q_OBJECT

 public:
  explicit CInfoDlg(QWidget* parent = nullptr);  // created hidden, fixed size
  ~CInfoDlg() override;

  // What the window shows; its next paint draws it.
  const CustomerView& View() const { return m_view; }
  void SetView(const CustomerView& view);
  // Carries out one notification's work (see InfoUpdate).
  void Apply(const InfoUpdate& update);

  // Moves the window (size unchanged) so that x = W*(100-left)/100 - w and
  // y = H*(100-up)/100 - h, W and H being the primary screen's full size;
  // then as little further as keeps it wholly on that screen and off the
  // window given to KeepClearOf.
  void PlaceBy(int left, int up);
  // A window of ours this one must not cover while it is shown (the floating
  // window, which carries the menu).
  void KeepClearOf(const QWidget* other) { m_keepClear = other; }
  // The same rule on a given screen rectangle and window size.
  static QPoint PlacementFor(const QRect& screen, const QSize& size, int left, int up);

  // Brings the window above the others without moving, sizing or showing it.
  void MakeTopmost();

  // Rectangle the photo is stretched into, in client pixels.
  QRect PhotoRect() const;
  // How many times a photo file has been decoded so far.
  int PhotoDecodes() const { return m_photo.Decodes(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintPhoto(QPainter& painter);
  CustomerView m_view;
  QFont m_font;
  QPointer<const QWidget> m_keepClear;
  PhotoCache m_photo;  // the photo decoded once per file, at its drawn size
};

}  // namespace varnok::display
