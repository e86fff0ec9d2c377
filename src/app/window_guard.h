#pragma once
// Keeps the program's dialogs and message boxes usable beside its own
// always-on-top windows (the floating window, the information and tip
// windows): every dialog is shown above them, stays wholly on the screen it
// opens on, also when it grows later (a button appearing), and a message box
// is wide enough for its title.
//
// One filter on the application sees every dialog of every subsystem as it
// is shown and resized; none of them needs to know.
#include <QObject>

class QApplication;
class QMessageBox;
class QWidget;

namespace varnok::app {

class CWindowGuard : public QObject {
  Q_OBJECT

 public:
  // Installs itself on `app` for the application's life.
  explicit CWindowGuard(QApplication& app);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Room a window manager's title bar takes besides the title's text (window
// icon and buttons), in pixels.
inline constexpr int kTitleBarAllowance = 120;

// Moves a top-level window, frame included, the least distance that puts it
// wholly inside the available area of its screen.
void KeepOnScreen(QWidget& window);
// The width a box needs for its title to be read in full.
int TitleWidth(const QWidget& window);
// Makes a message box at least TitleWidth wide.
void WidenForTitle(QMessageBox& box);

}  // namespace varnok::app
