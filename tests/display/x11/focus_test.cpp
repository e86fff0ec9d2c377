// The display windows on a private X server, with and without a window
// manager: showing them never moves the keyboard focus away from the other
// program the identifier is typed into, and they are utility windows,
// transient for the application, which taskbars leave out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "display/info_dlg.h"
#include "display/tip_dlg.h"
#include "support/pump.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// After Qt: Xlib defines macros that clash with Qt names.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#undef KeyPress

namespace varnok::display {
namespace {

using test::PumpHoldsFor;
using test::PumpUntil;

std::string Shell(const std::string& command) {
  std::string out;
  test::RunWithDisplay(std::getenv("DISPLAY"), command, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The X window that has the input focus, in decimal ("" for none or the
// pointer root).
std::string FocusedWindow() {
  static Display* display = XOpenDisplay(nullptr);
  if (!display) return "";
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == 0 || focus == PointerRoot) return "";
  return std::to_string(static_cast<unsigned long>(focus));
}

std::string Id(const QWidget& w) { return std::to_string(static_cast<unsigned long>(w.winId())); }
bool Mapped(const std::string& id) { return Shell("xwininfo -id " + id).find("IsViewable") != std::string::npos; }
bool Mapped(const QWidget& w) { return Mapped(Id(w)); }

// The other program: a text field in a process of its own, started from this
// executable. It writes its window id and then every text it holds to files.
int RunOtherProgram(int argc, char** argv, const std::string& folder) {
  QApplication app(argc, argv);
  QLineEdit editor;
  editor.setWindowTitle("other program");
  editor.resize(300, 40);
  editor.move(100, 100);
  QObject::connect(&editor, &QLineEdit::textChanged, [&folder](const QString& text) {
    QFile f(QString::fromStdString(folder + "/text"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
  });
  editor.show();
  QFile id(QString::fromStdString(folder + "/id.tmp"));
  if (id.open(QIODevice::WriteOnly)) id.write(QByteArray::number(static_cast<qulonglong>(editor.winId())));
  id.close();
  ::rename((folder + "/id.tmp").c_str(), (folder + "/id").c_str());
  return app.exec();
}

class DisplayOnX11 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) StartWindowManager();
    StartOtherProgram();
    // A window manager that has only just started may miss a first map
    // request; the other program is then started again.
    for (int attempt = 0; attempt < 5 && !PumpUntil([&] { return Mapped(other_); }, 3000, 20); ++attempt) {
      StopOtherProgram();
      StartOtherProgram();
    }
    ASSERT_TRUE(Mapped(other_)) << Shell("xwininfo -id " + other_);
    // Give it the focus, as the operator would by clicking it.
    bool focused = false;
    for (int attempt = 0; attempt < 20 && !focused; ++attempt) {
      const char* how = GetParam() && attempt % 2 == 0 ? "windowactivate" : "windowfocus";
      Shell(std::string("xdotool ") + how + " --sync " + other_ + " 2>/dev/null");
      focused = PumpUntil([&] { return FocusedWindow() == other_; }, 500, 20);
    }
    ASSERT_TRUE(focused) << "the other window never got the focus: " << FocusedWindow() << " vs " << other_;
  }
  void TearDown() override {
    StopOtherProgram();
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      // openbox was started by a shell that has gone; nothing to reap.
    }
  }

  void StartWindowManager() {
    const std::string pid = Shell("openbox >/dev/null 2>&1 & echo $!");
    wm_ = std::atoi(pid.c_str());
    ASSERT_GT(wm_, 0);
    ASSERT_TRUE(
        PumpUntil([&] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                  10000, 20))
        << "openbox did not start";
  }

  void StartOtherProgram() {
    std::filesystem::remove(dir_ / "id");
    std::filesystem::remove(dir_ / "text");
    other_pid_ = fork();
    if (other_pid_ == 0) {
      const std::string folder = dir_.str();
      execl("/proc/self/exe", "display_x11_tests", "--other-program", folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(other_pid_, 0);
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(dir_ / "id"); }, 20000))
        << "the other program did not start";
    other_ = test::ReadFile(dir_ / "id");
  }

  void StopOtherProgram() {
    if (other_pid_ > 0) {
      kill(other_pid_, SIGTERM);
      int status = 0;
      waitpid(other_pid_, &status, 0);
    }
    other_pid_ = -1;
  }

  std::string OtherText() const { return test::ReadFile(dir_ / "text"); }

  test::TempDir dir_;
  pid_t wm_ = -1;
  pid_t other_pid_ = -1;
  std::string other_;  // its window id
};

TEST_P(DisplayOnX11, ShowingTheWindowsLeavesTheFocusAlone) {
  CInfoDlg info;
  CTipDlg tip;
  info.PlaceBy(0, 0);
  tip.PlaceAtBottomRight();
  for (int round = 0; round < 3; ++round) {
    tip.ShowText("Varnok---正在连接数据库...", 3000);
    info.hide();
    info.show();
    info.MakeTopmost();
    tip.MakeTopmost();
    ASSERT_TRUE(PumpUntil([&] { return Mapped(info); }, 10000, 20));
    ASSERT_TRUE(PumpUntil([&] { return Mapped(tip); }, 10000, 20));
    // A window manager hands the focus to a window it maps as it maps it:
    // 300 ms after the mapping it has long done so, if it would.
    PumpHoldsFor([&] { return FocusedWindow() == other_; }, 300, 20);
    EXPECT_EQ(FocusedWindow(), other_) << "round " << round;
  }
  // Typing still reaches the other program.
  Shell("xdotool type --delay 20 abc");
  EXPECT_TRUE(PumpUntil([&] { return OtherText() == "abc"; }, 10000)) << OtherText();
}

TEST_P(DisplayOnX11, WindowsAreToolWindowsKeptOutOfTheTaskbar) {
  CInfoDlg info;
  CTipDlg tip;
  info.show();
  tip.ShowText("Varnok", 3000);
  for (QWidget* w : {static_cast<QWidget*>(&info), static_cast<QWidget*>(&tip)}) {
    ASSERT_TRUE(PumpUntil([&] { return Mapped(*w); }, 10000, 20));
    const std::string props = Shell("xprop -id " + Id(*w));
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_TRANSIENT_FOR"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    const std::string geometry = Shell("xwininfo -id " + Id(*w));
    EXPECT_NE(geometry.find("Width: " + std::to_string(w->width())), std::string::npos) << geometry;
  }
  EXPECT_EQ(FocusedWindow(), other_);
}

// The callers of the tip go on to block this thread (a connection attempt
// may take its whole time-out): the text must be on the screen by then.
TEST_P(DisplayOnX11, TheTipIsOnTheScreenWhileItsCallerBlocks) {
  CTipDlg tip;
  tip.PlaceAtBottomRight();
  // Where it was put (a window manager's reparenting may leave Qt's own idea
  // of the position behind for a while).
  const QRect g = tip.geometry();
  tip.ShowText("Varnok---正在连接数据库...", 3000);
  // No event loop runs from here on, as during a blocking connection attempt.
  const std::string shot = (dir_ / "screen.png").string();
  Shell("import -window root " + shot);
  const std::string pixel = Shell("convert " + shot + " -crop 1x1+" + std::to_string(g.x() + 4) + "+" +
                                  std::to_string(g.y() + g.height() / 2) + " txt:- 2>/dev/null");
  EXPECT_NE(pixel.find("(255,255,200)"), std::string::npos) << pixel << Shell("xwininfo -id " + Id(tip));
}

// Putting the text on the screen dispatches nothing of the program: a
// notification, a timer and a key-down queued before ShowFor are handled
// after it returns, not inside it.
TEST_P(DisplayOnX11, ShowForHandlesNothingQueuedMeanwhile) {
  CTipDlg tip;
  tip.PlaceAtBottomRight();
  QLineEdit field;
  int keys = 0;
  struct KeyCounter : QObject {
    int* n;
    explicit KeyCounter(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++*n;
      return false;
    }
  } counter(&keys);
  field.installEventFilter(&counter);
  for (int round = 0; round < 2; ++round) {  // a first show, then a re-show while shown
    SCOPED_TRACE(round);
    bool notified = false, timed = false;
    keys = 0;
    QMetaObject::invokeMethod(&tip, [&] { notified = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, &tip, [&] { timed = true; });
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    const QRect g = tip.geometry();
    tip.ShowText(round == 0 ? "Varnok---正在连接数据库..." : "Varnok---连接数据库失败!", 3000);
    EXPECT_FALSE(notified);
    EXPECT_FALSE(timed);
    EXPECT_EQ(keys, 0);
    // And the text is on the screen all the same.
    const std::string shot = (dir_ / "screen.png").string();
    Shell("import -window root " + shot);
    const std::string pixel = Shell("convert " + shot + " -crop 1x1+" + std::to_string(g.x() + 4) + "+" +
                                    std::to_string(g.y() + g.height() / 2) + " txt:- 2>/dev/null");
    EXPECT_NE(pixel.find("(255,255,200)"), std::string::npos) << pixel;
    EXPECT_TRUE(PumpUntil([&] { return notified && timed && keys == 1; }, 5000));
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DisplayOnX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Openbox") : std::string("None"); });

}  // namespace
}  // namespace varnok::display

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--other-program") {
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qargc = 1;
    return varnok::display::RunOtherProgram(qargc, argv, argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no X server.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  varnok::test::XvfbEnvironment* x = varnok::test::AddXvfbEnvironment(1280, 800);
  if (!x->Start()) {
    std::fprintf(stderr, "%s\n", x->error().c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  static int qargc = 1;
  x->Keep(std::make_shared<QApplication>(qargc, argv));
  return RUN_ALL_TESTS();
}
