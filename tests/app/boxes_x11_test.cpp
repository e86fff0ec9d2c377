// The program's message boxes on a real X server with a window manager
// (openbox), on a desktop whose language is not Chinese (C.UTF-8, Debian's
// default): Qt's own button reads "确定" on the screen, and the box is wide
// enough for its title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <string>
#include <thread>

#include "app/message_box.h"
#include "platform/qt/qt_boxes.h"
#include "app/qt_translations.h"
#include "app/window_guard.h"
#include "platform/qt/window_rect.h"
#include "support/child_process.h"
#include "support/pump.h"
#include "support/xvfb.h"

namespace {

using namespace varnok;

test::XvfbEnvironment* g_x = nullptr;
// A loaded machine's window manager may take its time to frame a window.
constexpr int kFramedWithinMs = 20000;

// The button as the screen shows it.
QImage OnScreen(const QPushButton& button) {
  const QPoint at = button.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, at.x(), at.y(), button.width(), button.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

bool Framed(const QWidget& w) {
  std::string out;
  test::RunWithDisplay(g_x->display(),
                       "xprop -id " + std::to_string(w.windowHandle()->winId()) + " _NET_FRAME_EXTENTS 2>/dev/null", &out);
  return out.find('=') != std::string::npos;
}

// What the X server and the window manager say about a window, for a
// failure's message.
std::string Describe(const QWidget& w) {
  std::string out;
  const std::string id = std::to_string(w.windowHandle()->winId());
  test::RunWithDisplay(g_x->display(),
                       "xwininfo -id " + id + " 2>&1 | grep -E 'Map State|Absolute'; xprop -id " + id +
                           " _NET_WM_STATE WM_STATE 2>&1; xprop -root _NET_CLIENT_LIST 2>&1",
                       &out);
  return out;
}

TEST(BoxesX11, QtsOwnButtonIsChineseOnTheScreenAndTheBoxFitsItsTitle) {
  platform::QtBoxes boxes;  // closes a box a failed check leaves up
  bool closed = false;
  app::ShowMessageBox(boxes, nullptr, "余额不足", app::BoxIcon::Stop, [&] { closed = true; });
  QMessageBox* box = nullptr;
  ASSERT_TRUE(test::PumpUntil([&] {
    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() && Framed(*box);
  }, kFramedWithinMs)) << (box ? "not framed: " + Describe(*box) : std::string("no box"));
  auto* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text().remove('&').toStdString(), "确定");

  // The screen shows that text: what is there is what the button draws
  // with it, and not what it would draw with "OK".
  const auto drawn = [](QPushButton& b) { return b.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  QImage shown;
  ASSERT_TRUE(test::PumpUntil([&] { return (shown = OnScreen(*ok)) == drawn(*ok); }, kFramedWithinMs))
      << "the screen does not show the button as it draws itself";
  const QString text = ok->text();
  ok->setText(QStringLiteral("OK"));
  const QImage english = drawn(*ok);
  ok->setText(text);
  EXPECT_NE(english, shown);

  // Wide enough for the title and the title bar's buttons.
  const QRect frame = platform::ScreenRect(*box);
  EXPECT_GE(frame.width(), app::TitleWidth(*box)) << frame.width();
  EXPECT_GE(box->width(), QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle()) +
                              app::kTitleBarAllowance);

  EXPECT_FALSE(closed);
  ok->click();
  EXPECT_TRUE(closed);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no desktop
  // Debian's default locale: nothing in it asks for Chinese.
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  test::XvfbEnvironment& x = *test::AddXvfbEnvironment();
  if (!x.Start()) {
    std::fprintf(stderr, "no X server: %s\n", x.error().c_str());
    return 1;
  }
  g_x = &x;
  test::ChildProcess wm;
  if (!wm.Start({"openbox"})) return 1;
  // The window manager is up once it has put its check window on the root.
  const bool wmUp = test::PollUntil(
      [&] {
        std::string out;
        test::RunWithDisplay(x.display(), "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", &out);
        return out.find("window") != std::string::npos;
      },
      kFramedWithinMs);
  if (!wmUp) {
    std::fprintf(stderr, "openbox did not come up on %s\n", x.display().c_str());
    return 1;
  }
  QApplication& app = *x.Keep(std::make_shared<QApplication>(argc, argv));
  {
    // It manages windows only some time after it has said it runs, and a
    // window mapped meanwhile may stay unmanaged: a window of ours, shown
    // again until it is framed, tells when it is ready.
    QWidget probe;
    probe.resize(60, 60);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFramedWithinMs);
    bool framed = false;
    while (!framed && std::chrono::steady_clock::now() < deadline) {
      probe.show();
      framed = test::PumpUntil([&] { return Framed(probe); }, 1000);
      if (!framed) probe.hide();
    }
    if (!framed) {
      std::fprintf(stderr, "openbox does not manage windows on %s\n", x.display().c_str());
      return 1;
    }
  }
  app::LoadQtTranslations(app);
  new app::CWindowGuard(app);
  return RUN_ALL_TESTS();
}
