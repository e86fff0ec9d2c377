// The running program on a private X server: cards on the virtual reader,
// identifiers typed into a text window of another program, the menu driven
// with real mouse and keyboard input.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QFile>
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/desktop.h"

namespace varnok::e2e {
namespace {

// The reader is polled every TimeSpan + about 130 ms; a few seconds cover
// several polls even on a loaded machine.
constexpr int kTypedWithinMs = 20000;
constexpr int kSeveralPollsMs = 4000;

// Colours the tests look for on the screen (COLOR keys hold 0x00BBGGRR).
const QColor kNormalBack(10, 160, 60);
const QColor kLossBack(200, 30, 40);
const QColor kDbLossBack(120, 40, 160);
const QColor kNotExistBack(60, 60, 70);

std::string ColorRef(const QColor& c) { return std::to_string(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// Settings for a visit: output on at start, the information window shown at
// the bottom-right corner in the test colours.
std::vector<IniSection> VisitSettings(std::vector<std::pair<std::string, std::string>> extra = {}) {
  std::vector<std::pair<std::string, std::string>> autoinput = {
      {"AutoStartInput", "1"}, {"TimeSpan", "500"}, {"IDType", "1"}, {"IDXComm", "0"},
      {"SHOW", "true"},        {"LEFT", "0"},       {"UP", "0"},     {"DBConfirm", "0"},
  };
  for (auto& kv : extra) {
    auto same = std::find_if(autoinput.begin(), autoinput.end(), [&](auto& e) { return e.first == kv.first; });
    if (same != autoinput.end())
      same->second = kv.second;
    else
      autoinput.push_back(kv);
  }
  // The hook and web-service libraries are not installed on the test desktop.
  return {{"AUTOINPUT", autoinput},
          {"SysMode", {{"KeyHookLibrary", "-"}, {"WebServiceLibrary", "-"}}},
          {"COLOR",
           {{"Background", ColorRef(kNormalBack)},
            {"Normal", ColorRef(QColor(255, 255, 255))},
            {"BGLoss", ColorRef(kLossBack)},
            {"BGDBLoss", ColorRef(kDbLossBack)},
            {"BGNotExist", ColorRef(kNotExistBack)},
            {"Loss", ColorRef(QColor(255, 255, 0))}}}};
}

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desk.Start()) << desk.error(); }

  // The text window first, then the program; the text window keeps the focus.
  void StartVisit(const std::vector<IniSection>& settings) {
    desk.WriteIni(settings);
    ASSERT_TRUE(desk.StartTarget()) << "the text window did not come up";
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
    ASSERT_TRUE(desk.FocusTarget());
    // Output is on before the floating window shows; a card put on before
    // the worker has opened the reader is found once it has.
  }

  std::vector<std::string> OtherWindows() { return desk.OtherWindows(); }

  // The information window: the program's window whose bottom-right corner
  // is the screen's (LEFT = UP = 0), as it stands on the screen.
  QImage InfoWindowImage() {
    for (const std::string& w : OtherWindows()) {
      int x, y, wd, ht;
      if (!desk.Geometry(w, x, y, wd, ht)) continue;
      if (x + wd != desk.width() || y + ht != desk.height()) continue;
      const QImage shot = desk.Screenshot();
      if (shot.isNull()) return {};
      return shot.copy(x, y, wd, ht);
    }
    return {};
  }

  // A pixel of its background near the top-left corner.
  QColor InfoWindowPixel() {
    const QImage image = InfoWindowImage();
    return image.isNull() ? QColor() : image.pixelColor(5, 5);
  }

  bool InfoWindowShows(const QColor& back) {
    return test::PollUntil([&] { return InfoWindowPixel() == back; }, kTypedWithinMs);
  }

  Desktop desk;
};

struct TypingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string typed;
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class E2eTypingTest : public E2eTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(E2eTypingTest, NormalCardTypesItsIdentifier) {
  const TypingCase& c = GetParam();
  StartVisit(VisitSettings(c.settings));
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == c.typed; }, kTypedWithinMs))
      << "typed: \"" << desk.Typed() << "\"";
  EXPECT_TRUE(test::PollUntil([&] { return desk.ReaderBeeps() == 1; }, 5000)) << "reader beeps: " << desk.ReaderBeeps();
  EXPECT_TRUE(InfoWindowShows(kNormalBack));
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, E2eTypingTest,
    ::testing::Values(TypingCase{"StaffNumber", {{"IDType", "1"}}, "S1001"},
                      TypingCase{"PrefixAndEnter",
                                 {{"IDType", "2"}, {"AutoAddPreSign", "1"}, {"PreSign", "Ab9"}, {"AutoAddEnter", "1"}},
                                 "Ab92001\n"},
                      TypingCase{"EnterOnly", {{"IDType", "0"}, {"AutoAddEnter", "1"}}, "110101199001011001\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2eTest, LostCardShowsLossColoursAndTypesNothing) {
  StartVisit(VisitSettings());
  ASSERT_TRUE(desk.PutCard("1003-card-lost.card"));
  EXPECT_TRUE(InfoWindowShows(kLossBack)) << "pixel: " << InfoWindowPixel().name().toStdString();
  // Read and refused again on every poll.
  test::HoldsFor([&] { return desk.Typed().empty() && desk.ReaderBeeps() == 0; }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), "");
  EXPECT_EQ(desk.ReaderBeeps(), 0);
  EXPECT_TRUE(desk.Varnok().Running());
}

TEST_F(E2eTest, CardLeftOnTheReaderIsTypedOnce) {
  StartVisit(VisitSettings());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  ASSERT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, kTypedWithinMs)) << desk.Typed();
  test::HoldsFor([&] { return desk.Typed() == "S1001"; }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), "S1001");
  EXPECT_EQ(desk.ReaderBeeps(), 1);
  // The information window stays up while the card lies there.
  EXPECT_EQ(InfoWindowPixel(), kNormalBack);

  // Taken off and put back: a new card, typed again.
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.CardSeenGone());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001S1001"; }, kTypedWithinMs)) << desk.Typed();
}

// Under a window manager the floating and information windows must not take
// the focus from the text window either.
TEST_F(E2eTest, TypesIntoTheFocusedWindowUnderAWindowManager) {
  ASSERT_TRUE(desk.StartWindowManager()) << "see " << desk.LogPath("openbox");
  StartVisit(VisitSettings({{"AutoAddEnter", "1"}}));
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001\n"; }, kTypedWithinMs)) << desk.Typed();
  EXPECT_TRUE(InfoWindowShows(kNormalBack));
  EXPECT_EQ(desk.FocusedWindow(), desk.TargetWindow());
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.CardSeenGone());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001\nS1001\n"; }, kTypedWithinMs)) << desk.Typed();
}

TEST_F(E2eTest, InformationWindowHidesAfterTheCardHasGone) {
  StartVisit(VisitSettings());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  ASSERT_TRUE(InfoWindowShows(kNormalBack));
  ASSERT_TRUE(desk.RemoveCard());
  // Timer 1 hides it 3.5 s after the last notification.
  EXPECT_TRUE(test::PollUntil([&] { return OtherWindows().empty(); }, 15000));
}

// A card whose customer number is not positive, put on after a good one:
// the information window goes as usual and never comes back with the good
// card's customer while the unusable card lies there; nothing is typed.
TEST_F(E2eTest, AnUnusableCardAfterAGoodOneShowsNobody) {
  StartVisit(VisitSettings());
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  ASSERT_TRUE(test::PollUntil([&] { return desk.Typed() == "S1001"; }, kTypedWithinMs)) << desk.Typed();
  ASSERT_TRUE(InfoWindowShows(kNormalBack));
  ASSERT_TRUE(desk.RemoveCard());
  ASSERT_TRUE(desk.CardSeenGone());
  ASSERT_TRUE(desk.PutCard("1001-normal.card", "--serial 0x0BAD0001 --customer 0"));
  EXPECT_TRUE(test::PollUntil([&] { return OtherWindows().empty(); }, 15000));
  test::HoldsFor([&] { return OtherWindows().empty() && desk.Typed() == "S1001"; }, kSeveralPollsMs, 200);
  EXPECT_TRUE(OtherWindows().empty());
  EXPECT_EQ(desk.Typed(), "S1001");
  EXPECT_EQ(desk.ReaderBeeps(), 1);
}

// ------------------------------------------------------------------ the menu
//
// The popup opens on a right click on the floating window (or the tray icon);
// its items are picked by keyboard: Down walks from the top (disabled items
// are skipped), Up from the bottom.
//   输出信息 / 隐藏界面 / (自动扣款 greyed) / (切换用户 greyed) / 设置选项 / (连接身份库 greyed) / 关于 / 退出
constexpr const char* kPickHide = "Down Down Return";
constexpr const char* kPickExit = "Up Return";
constexpr const char* kPickAbout = "Up Up Return";

class E2eMenuTest : public E2eTest {
 protected:
  // The program's windows with their state, for failure messages.
  std::string Describe() {
    std::string out = "windows of pid " + std::to_string(desk.Varnok().pid()) + ":";
    for (const std::string& w : desk.Windows(desk.Varnok().pid(), false)) {
      int x = 0, y = 0, wd = 0, ht = 0;
      desk.Geometry(w, x, y, wd, ht);
      out += " " + w + (desk.IsViewable(w) ? "(shown " : "(hidden ") + std::to_string(x) + "," + std::to_string(y) +
             " " + std::to_string(wd) + "x" + std::to_string(ht) + ")";
    }
    return out;
  }
  // The program on a desktop without a card, MinMain as given.
  void StartProgram(const std::string& minMain = {}) {
    auto settings = VisitSettings({{"AutoStartInput", "0"}});
    if (!minMain.empty()) settings[0].second.push_back({"MinMain", minMain});
    desk.WriteIni(settings);
    ASSERT_TRUE(desk.StartVarnok()) << "no floating window; see " << desk.LogPath("varnok");
  }
  void Pick(const std::string& window, int x, int y, const char* keys) {
    ASSERT_TRUE(desk.OpenMenuAt(window, x, y)) << "the menu did not open";
    desk.MenuKeys(keys);
  }
  // The tray icon: the program's window inside the tray's strip at the top
  // (the floating window is twice as high).
  std::string TrayIconWindow() {
    std::string found;
    test::PollUntil(
        [&] {
          for (const std::string& w : desk.Windows(desk.Varnok().pid())) {
            int x, y, wd, ht;
            if (desk.Geometry(w, x, y, wd, ht) && y < 24 && ht <= 24) {
              found = w;
              return true;
            }
          }
          return false;
        },
        10000);
    return found;
  }
};

TEST_F(E2eMenuTest, ExitWritesMinMainAndEnds) {
  StartProgram("junk");
  Pick(desk.MainWindow(), 24, 24, kPickExit);
  int status = -1;
  ASSERT_TRUE(desk.Varnok().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
  // Shown at exit: MinMain is written empty.
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "MinMain"), std::make_pair(true, std::string()));
}

TEST_F(E2eMenuTest, HidesToTheTrayWhenThereIsOne) {
  ASSERT_TRUE(desk.StartHelper({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                "200", "--height", "24"},
                               "trayer"));
  ASSERT_TRUE(test::PollUntil([&] { return desk.TrayIsUp(); }, 20000)) << "see " << desk.LogPath("trayer");
  StartProgram();
  Pick(desk.MainWindow(), 24, 24, kPickHide);
  EXPECT_TRUE(test::PollUntil([&] { return !desk.IsViewable(desk.MainWindow()); }, 5000));
  const std::string icon = TrayIconWindow();
  ASSERT_FALSE(icon.empty()) << "no tray icon";
  EXPECT_TRUE(desk.IsViewable(icon));

  // The tray icon's menu (right button) exits; hidden at exit: MinMain TRUE.
  Pick(icon, 8, 8, kPickExit);
  ASSERT_TRUE(desk.Varnok().WaitExit(15000));
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "MinMain"), std::make_pair(true, std::string("TRUE")));

  // The next start is hidden in the tray.
  ASSERT_TRUE(desk.Varnok().Start({VARNOK_EXE}, desk.WorkDir(), desk.LogPath("varnok2")));
  EXPECT_FALSE(TrayIconWindow().empty()) << Describe();
  // Nothing but the icon comes up meanwhile.
  test::HoldsFor(
      [&] {
        for (const std::string& w : desk.Windows(desk.Varnok().pid())) {
          int x, y, wd, ht;
          if (!desk.Geometry(w, x, y, wd, ht) || y >= 24) return false;
        }
        return true;
      },
      1000, 200);
  for (const std::string& w : desk.Windows(desk.Varnok().pid())) {
    int x, y, wd, ht;
    ASSERT_TRUE(desk.Geometry(w, x, y, wd, ht));
    EXPECT_LT(y, 24) << "a window other than the tray icon shows";
  }
}

TEST_F(E2eMenuTest, RefusesToHideWithoutATray) {
  StartProgram();
  Pick(desk.MainWindow(), 24, 24, kPickHide);
  test::HoldsFor([&] { return desk.IsViewable(desk.MainWindow()); }, 2000, 200);
  EXPECT_TRUE(desk.IsViewable(desk.MainWindow()));
  EXPECT_TRUE(desk.Varnok().Running());
  // Still reachable: its menu exits, and it was never hidden.
  Pick(desk.MainWindow(), 24, 24, kPickExit);
  ASSERT_TRUE(desk.Varnok().WaitExit(15000));
  EXPECT_EQ(desk.IniValue("AUTOINPUT", "MinMain"), std::make_pair(true, std::string()));
}

TEST_F(E2eMenuTest, SecondInstanceIsRefused) {
  StartProgram();
  Child second;
  ASSERT_TRUE(second.Start({VARNOK_EXE}, desk.WorkDir(), desk.LogPath("second")));
  // Its box, answered like an operator would.
  const std::string box = desk.FirstWindow(second.pid(), 20000);
  ASSERT_FALSE(box.empty()) << "the second copy showed no box";
  EXPECT_TRUE(desk.Focus(box));
  desk.Shell("xdotool key Return");
  EXPECT_TRUE(second.WaitExit(10000)) << "the second copy did not end after its box";
  // The first copy is untouched.
  EXPECT_TRUE(desk.Varnok().Running());
  EXPECT_TRUE(desk.IsViewable(desk.MainWindow()));
  EXPECT_EQ(desk.Windows(desk.Varnok().pid()).size(), 1u);
}

// The About box is up while cards come and go: the window goes on reading
// them, shows the customer and hides the information window on its timer.
TEST_F(E2eMenuTest, CardsAndTheTimerAreHandledWhileTheAboutBoxIsUp) {
  StartVisit(VisitSettings());
  Pick(desk.MainWindow(), 24, 24, kPickAbout);
  std::string about;
  ASSERT_TRUE(test::PollUntil(
      [&] {
        const std::vector<std::string> others = OtherWindows();
        if (others.size() != 1) return false;
        about = others[0];
        return true;
      },
      10000))
      << "no About box: " << Describe();
  ASSERT_TRUE(desk.PutCard("1001-normal.card"));
  EXPECT_TRUE(InfoWindowShows(kNormalBack)) << Describe();
  ASSERT_TRUE(desk.RemoveCard());
  // Timer 1 hides it 3.5 s after the last notification; the box stays.
  EXPECT_TRUE(test::PollUntil([&] { return InfoWindowImage().isNull(); }, 15000)) << Describe();
  EXPECT_TRUE(desk.IsViewable(about));
  // Closed by its default button, the window's menu works again.
  ASSERT_TRUE(desk.Focus(about));
  desk.Shell("xdotool key Return");
  EXPECT_TRUE(test::PollUntil([&] { return OtherWindows().empty(); }, 10000)) << Describe();
  Pick(desk.MainWindow(), 24, 24, kPickExit);
  EXPECT_TRUE(desk.Varnok().WaitExit(15000));
}

TEST_F(E2eMenuTest, EscapeDoesNothing) {
  StartProgram();
  desk.Focus(desk.MainWindow());
  desk.Shell("xdotool key Escape; xdotool key --window " + desk.MainWindow() + " Escape");
  test::HoldsFor([&] { return desk.Varnok().Running(); }, 2000);
  EXPECT_TRUE(desk.Varnok().Running());
  // Nothing changed: exit still writes MinMain and ends normally.
  Pick(desk.MainWindow(), 24, 24, kPickExit);
  EXPECT_TRUE(desk.Varnok().WaitExit(15000));
}

// ------------------------------------------------------------ with a database
//
// The demo database of the seeding tool (customers 1001-1004, SQLite, current
// schema) decides; the card's own status is combined with it.

// Every pixel of `rect` of `image` has colour `c`.
bool AllOf(const QImage& image, const QRect& rect, const QColor& c) {
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixelColor(x, y) != c) return false;
  return true;
}

struct DbCase {
  const char* name;
  const char* card;
  std::string typed;
  QColor back;
};
void PrintTo(const DbCase& c, std::ostream* os) { *os << c.name; }

class E2eDatabaseTest : public E2eTest, public ::testing::WithParamInterface<DbCase> {
 protected:
  // A fallback picture, so that a photo shows wherever one may be drawn.
  void WriteNoPhoto() {
    QImage photo(60, 80, QImage::Format_RGB32);
    photo.fill(QColor(250, 250, 250));
    ASSERT_TRUE(photo.save(QString::fromStdString(desk.WorkDir() + "/NoPhoto.jpg"), "JPG"));
  }
};

TEST_P(E2eDatabaseTest, TheDatabaseDecides) {
  const DbCase& c = GetParam();
  desk.WriteIni(VisitSettings({{"DisplayPhoto", "1"}}));
  const std::string db = " --sqlite " + desk.SystemDir() + "/identity.sqlite";
  ASSERT_EQ(desk.Shell(std::string(SEED_TOOL) + db + " >/dev/null 2>&1"), 0);
  ASSERT_EQ(desk.Shell(std::string(SEED_TOOL) + db + " --write-settings >/dev/null 2>&1"), 0);
  ASSERT_EQ(desk.IniValue("AUTOINPUT", "DBConfirm").second, "6");
  WriteNoPhoto();
  ASSERT_TRUE(desk.StartTarget());
  ASSERT_TRUE(desk.StartVarnok()) << "see " << desk.LogPath("varnok");
  ASSERT_TRUE(desk.FocusTarget());

  ASSERT_TRUE(desk.PutCard(c.card));
  EXPECT_TRUE(InfoWindowShows(c.back)) << "pixel: " << InfoWindowPixel().name().toStdString();
  if (!c.typed.empty())
    EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == c.typed; }, kTypedWithinMs)) << desk.Typed();
  else
    test::HoldsFor([&] { return desk.Typed().empty(); }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), c.typed);
  if (std::string(c.name) == "NotFound") {
    // Only the status line: the name line's value and the photo are blank.
    const QImage info = InfoWindowImage();
    ASSERT_FALSE(info.isNull());
    EXPECT_TRUE(AllOf(info, QRect(50, 15, 100, 12), c.back)) << "the name line is not blank";
    EXPECT_TRUE(AllOf(info, QRect(165, 15, 70, 100), c.back)) << "a photo is drawn";
    EXPECT_FALSE(AllOf(info, QRect(50, 35, 60, 12), c.back)) << "no status text";
  }
}

INSTANTIATE_TEST_SUITE_P(Customers, E2eDatabaseTest,
                         ::testing::Values(DbCase{"Normal", "1001-normal.card", "S1001", kNormalBack},
                                           DbCase{"LostInTheDatabase", "1002-db-lost.card", "", kDbLossBack},
                                           DbCase{"Expired", "1004-expired.card", "", kNotExistBack},
                                           DbCase{"NotFound", "1005-unknown.card", "", kNotExistBack}),
                         [](const auto& info) { return std::string(info.param.name); });

// A database that cannot be reached: with InputOnDBFail a card that says it
// is in order is still typed; a card that says it is lost never is.
struct UnreachableCase {
  const char* name;
  const char* inputOnDbFail;
  const char* card;
  std::string typed;
  QColor back;
};
void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class E2eUnreachableTest : public E2eTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(E2eUnreachableTest, InputOnDbFailDecides) {
  const UnreachableCase& c = GetParam();
  auto settings = VisitSettings({{"DBConfirm", "6"},
                                 {"InputOnDBFail", c.inputOnDbFail},
                                 {"DBServerName", desk.SystemDir() + "/no-such-database.sqlite"},
                                 {"Database", "demo"}});
  settings[1].second.push_back({"DBProvider", "SQLite"});
  StartVisit(settings);
  ASSERT_TRUE(desk.PutCard(c.card));
  EXPECT_TRUE(InfoWindowShows(c.back)) << "pixel: " << InfoWindowPixel().name().toStdString();
  if (!c.typed.empty())
    EXPECT_TRUE(test::PollUntil([&] { return desk.Typed() == c.typed; }, kTypedWithinMs)) << desk.Typed();
  else
    test::HoldsFor([&] { return desk.Typed().empty(); }, kSeveralPollsMs);
  EXPECT_EQ(desk.Typed(), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, E2eUnreachableTest,
    ::testing::Values(UnreachableCase{"NormalCardTyped", "1", "1001-normal.card", "S1001", kNormalBack},
                      UnreachableCase{"NormalCardHeldBack", "0", "1001-normal.card", "", kNormalBack},
                      UnreachableCase{"LostCardNeverTyped", "1", "1003-card-lost.card", "", kLossBack}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnok::e2e
