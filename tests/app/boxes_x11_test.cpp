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
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <string>
#include <thread>

#include "app/message_box.h"
#include "app/qt_translations.h"
#include "app/window_guard.h"
#include "platform/qt/window_rect.h"
#include "support/child_process.h"
#include "support/pump.h"
#include "support/xvfb.h"

namespace {

using namespace varnok;

test::Xvfb* g_x = nullptr;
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

// Runs `check` once the box is up, then closes whatever box is still open,
// so that a failed check cannot leave the test waiting on it.
void WhileBoxIsUp(const std::function<void()>& check) {
  QTimer::singleShot(0, [check] {
    check();
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
}

TEST(BoxesX11, QtsOwnButtonIsChineseOnTheScreenAndTheBoxFitsItsTitle) {
  bool checked = false;
  WhileBoxIsUp([&] {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::PumpUntil([&] {
      box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      return box && box->isVisible() && Framed(*box);
    }, kFramedWithinMs)) << (box ? "not framed" : "no box");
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
    checked = true;
  });
  app::ShowMessageBox(nullptr, "余额不足", app::BoxIcon::Stop);
  EXPECT_TRUE(checked);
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
  test::Xvfb x;
  if (!x.Start()) {
    std::fprintf(stderr, "no X server: %s\n", x.error().c_str());
    return 1;
  }
  x.Export();
  g_x = &x;
  test::ChildProcess wm;
  if (!wm.Start({"openbox"})) return 1;
  std::string out;
  for (int i = 0; i < 200 && out.find("window") == std::string::npos; ++i) {
    out.clear();
    test::RunWithDisplay(x.display(), "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", &out);
    if (out.find("window") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  QApplication app(argc, argv);
  app::LoadQtTranslations(app);
  new app::CWindowGuard(app);
  return RUN_ALL_TESTS();
}
