#include "display/info_dlg.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <filesystem>
#include <string>

#include "display/display_font.h"
#include "log/run_log.h"
#include "pixels.h"
#include "platform/codepage.h"
#include "support/temp_dir.h"

namespace varnok::display {
namespace {

using config::ColorRef;
using config::Rgb;
using test::AllOf;
using test::CountNear;

// Text pixels: anti-aliased glyphs reach the text colour in their stems.
constexpr int kGlyphTolerance = 24;

// Rows of the five text cells (top of the cell) and a band that covers a
// 12-pixel glyph below it.
constexpr int kLineTops[] = {15, 35, 55, 70, 120};
QRect LineBand(int top) { return QRect(10, top, 140, 13); }

// Changes what the window shows, as a notification's content does.
template <typename F>
void Change(CInfoDlg& dlg, F&& edit) {
  CustomerView view = dlg.View();
  edit(view);
  dlg.SetView(view);
}

QImage Render(CInfoDlg& dlg) { return dlg.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Writes a picture whose top half is red and bottom half blue.
void WriteTwoColourImage(const std::filesystem::path& path, int w, int h, QColor top = Qt::red,
                         QColor bottom = Qt::blue) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(bottom);
  QPainter p(&img);
  p.fillRect(QRect(0, 0, w, h / 2), top);
  p.end();
  ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "PNG"));
}

// The run log decoded from the code page; empty when there is none.
std::string ReadRunLog(const std::filesystem::path& folder) {
  std::string utf8;
  platform::FromCodePage(test::ReadFile(folder / log::kActiveLog), utf8);
  return utf8;
}

// Runs the test body in a temporary current directory with a Log folder.
class InfoDlgInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directories(dir_ / "Log");
    std::filesystem::create_directories(dir_ / "Photos");
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  test::TempDir dir_;
  std::filesystem::path old_;
  CInfoDlg dlg_;
};

TEST(InfoDlg, CreatedHiddenWithFixedSizeAndNoFocus) {
  CInfoDlg dlg;
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.size(), QSize(kInfoWidth, kInfoHeight));
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  const Qt::WindowFlags f = dlg.windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(dlg.windowType(), Qt::Tool);
  EXPECT_TRUE(dlg.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(dlg.View().backColor, Rgb(255, 128, 192));
  EXPECT_EQ(dlg.View().textColor, Rgb(250, 250, 0));
  EXPECT_FALSE(dlg.View().showPhoto);
  EXPECT_EQ(dlg.PhotoRect(), QRect(QPoint(160, 10), QPoint(kInfoWidth - 6, kInfoHeight - 7)));
}

TEST(InfoDlg, FontIs12PixelsAndDrawsChinese) {
  const QFont font = DisplayFont();
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(font.families().value(0), QString::fromUtf8("宋体"));
  EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x59D3)));  // 姓
}

struct ColourCase {
  const char* name;
  ColorRef back;
  ColorRef text;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// The status colour pairs the defaults and the dispatcher produce, and a
// few chosen by an operator.
const ColourCase kColourCases[] = {
    {"NormalDefault", 0xC08000, 0xC8FAFA},
    {"LossDefault", 0xC08000, 0xFFFF80},
    {"MedicalPublicOnLoss", Rgb(0, 128, 192), 0xFFFF80},
    {"MedicalSelfPaid", Rgb(255, 0, 0), 0xC8FAFA},
    {"NotExistCustom", Rgb(255, 255, 255), Rgb(0, 0, 0)},
    {"CardLossCustom", Rgb(0, 0, 0), Rgb(0, 255, 0)},
    {"DBLossCustom", Rgb(40, 40, 160), Rgb(255, 255, 0)},
};

class InfoDlgColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(InfoDlgColours, BackgroundAndTextInTheirColours) {
  const ColourCase& c = GetParam();
  CInfoDlg dlg;
  Change(dlg, [&](CustomerView& v) {
    v.backColor = c.back;
    v.textColor = c.text;
    v.name = "张三";
    v.status = "正常";
    v.number = "20230001";
    v.dept = "计算机学院";
    v.remark = "备注文字";
  });
  const QImage img = Render(dlg);
  const QColor back = ToQColor(c.back), text = ToQColor(c.text);

  // Background everywhere outside the text: corners inside the edge, the
  // gaps between lines and the (empty) photo area.
  EXPECT_TRUE(AllOf(img, QRect(1, 1, 8, 12), back));
  EXPECT_TRUE(AllOf(img, QRect(1, 30, 252, 4), back));
  EXPECT_TRUE(AllOf(img, dlg.PhotoRect(), back));
  EXPECT_TRUE(AllOf(img, QRect(10, 1, 140, 13), back)) << "nothing above the first line";
  for (int top : kLineTops)
    EXPECT_GT(CountNear(img, LineBand(top), text, kGlyphTolerance), 5) << "line at y=" << top;
  EXPECT_EQ(CountNear(img, QRect(0, 0, kInfoWidth, kInfoHeight), text, 0) > 0 ||
                CountNear(img, QRect(0, 0, kInfoWidth, kInfoHeight), text, kGlyphTolerance) > 20,
            true);
}

INSTANTIATE_TEST_SUITE_P(Statuses, InfoDlgColours, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InfoDlg, BlankValuesStillDrawTheLabels) {
  CInfoDlg dlg;
  Change(dlg, [&](CustomerView& v) {
    v.backColor = Rgb(0, 0, 0);
    v.textColor = Rgb(255, 255, 255);
  });
  const QImage img = Render(dlg);
  for (int top : kLineTops) {
    // The label "姓名：" etc. is about 36 px wide; the value part stays blank.
    EXPECT_GT(CountNear(img, QRect(10, top, 36, 13), Qt::white, kGlyphTolerance), 5) << top;
    EXPECT_TRUE(AllOf(img, QRect(50, top, 100, 13), Qt::black)) << top;
  }
}

TEST(InfoDlg, RepaintShowsNewContentOnly) {
  CInfoDlg dlg;
  Change(dlg, [&](CustomerView& v) {
    v.backColor = Rgb(0, 0, 0);
    v.textColor = Rgb(255, 255, 255);
    v.name = "很长很长的一个名字";
  });
  const QImage first = Render(dlg);
  EXPECT_GT(CountNear(first, QRect(50, 15, 100, 13), Qt::white, kGlyphTolerance), 5);
  Change(dlg, [&](CustomerView& v) { v.name.clear(); });
  const QImage second = Render(dlg);
  EXPECT_TRUE(AllOf(second, QRect(50, 15, 100, 13), Qt::black));
}

TEST(InfoDlg, DepartmentWrapsAndIsClippedToItsRectangle) {
  CInfoDlg dlg;
  Change(dlg, [&](CustomerView& v) {
    v.backColor = Rgb(0, 0, 0);
    v.textColor = Rgb(255, 255, 255);
  });
  std::string dept;
  for (int i = 0; i < 20; ++i) dept += "信息工程与自动化学院";
  Change(dlg, [&](CustomerView& v) { v.dept = dept; });
  const QImage img = Render(dlg);
  // Several wrapped lines down to the bottom of (45,70)-(160,118).
  for (int y : {70, 85, 100})
    EXPECT_GT(CountNear(img, QRect(45, y, 115, 12), Qt::white, kGlyphTolerance), 5) << y;
  // Nothing right of it, nothing below it, nothing left of it under the label.
  EXPECT_TRUE(AllOf(img, QRect(160, 60, 93, 60), Qt::black));
  EXPECT_TRUE(AllOf(img, QRect(45, 118, 115, 2), Qt::black));
  EXPECT_TRUE(AllOf(img, QRect(1, 84, 44, 34), Qt::black));
  EXPECT_TRUE(AllOf(img, QRect(50, 120, 110, 13), Qt::black)) << "remark value stays empty";
}

TEST_F(InfoDlgInFolder, PhotoIsStretchedUprightIntoItsRectangle) {
  WriteTwoColourImage(dir_ / "Photos" / "wide.png", 40, 10);  // landscape
  Change(dlg_, [&](CustomerView& v) {
    v.backColor = Rgb(0, 255, 0);
    v.showPhoto = true;
    v.photoPath = "Photos/wide.png";
  });
  const QImage img = Render(dlg_);
  const QRect r = dlg_.PhotoRect();
  const int mid = r.top() + r.height() / 2;
  // Upright: top half red, bottom half blue, filling the whole rectangle.
  EXPECT_TRUE(AllOf(img, QRect(r.left(), r.top(), r.width(), r.height() / 2 - 2), Qt::red));
  EXPECT_TRUE(AllOf(img, QRect(r.left(), mid + 2, r.width(), r.bottom() - mid - 1), Qt::blue));
  // Outside it, the background.
  EXPECT_TRUE(AllOf(img, QRect(r.left(), 1, r.width(), r.top() - 1), Qt::green));
  EXPECT_TRUE(AllOf(img, QRect(r.right() + 1, r.top(), kInfoWidth - 2 - r.right(), r.height()), Qt::green));
  EXPECT_TRUE(AllOf(img, QRect(r.left(), r.bottom() + 1, r.width(), kInfoHeight - 2 - r.bottom()), Qt::green));
  EXPECT_EQ(ReadRunLog(dir_.path()), "");
}

TEST_F(InfoDlgInFolder, PhotoIsReadAfreshOnEveryPaint) {
  WriteTwoColourImage(dir_ / "Photos" / "p.png", 8, 8);
  Change(dlg_, [&](CustomerView& v) {
    v.showPhoto = true;
    v.photoPath = "Photos/p.png";
  });
  const QRect r = dlg_.PhotoRect();
  const QPoint top(r.center().x(), r.top() + 5);
  EXPECT_EQ(Render(dlg_).pixelColor(top), QColor(Qt::red));
  WriteTwoColourImage(dir_ / "Photos" / "p.png", 8, 8, Qt::yellow, Qt::cyan);
  EXPECT_EQ(Render(dlg_).pixelColor(top), QColor(Qt::yellow));
  std::filesystem::remove(dir_ / "Photos" / "p.png");
  EXPECT_EQ(Render(dlg_).pixelColor(top), ToQColor(dlg_.View().backColor));
}

// Repaints draw the photo decoded once; a new version of the file (another
// size or modification time) is decoded anew.
TEST_F(InfoDlgInFolder, PhotoIsDecodedOncePerVersionOfTheFile) {
  WriteTwoColourImage(dir_ / "Photos" / "p.png", 8, 8);
  Change(dlg_, [&](CustomerView& v) {
    v.showPhoto = true;
    v.photoPath = "Photos/p.png";
  });
  for (int i = 0; i < 5; ++i) Render(dlg_);
  EXPECT_EQ(dlg_.PhotoDecodes(), 1);
  WriteTwoColourImage(dir_ / "Photos" / "p.png", 16, 4, Qt::yellow, Qt::cyan);
  const QRect r = dlg_.PhotoRect();
  EXPECT_EQ(Render(dlg_).pixelColor(r.center().x(), r.top() + 5), QColor(Qt::yellow));
  Render(dlg_);
  EXPECT_EQ(dlg_.PhotoDecodes(), 2);
  // Another file, and back: each is a new decode.
  WriteTwoColourImage(dir_ / "Photos" / "q.png", 8, 8);
  Change(dlg_, [&](CustomerView& v) { v.photoPath = "Photos/q.png"; });
  EXPECT_EQ(Render(dlg_).pixelColor(r.center().x(), r.top() + 5), QColor(Qt::red));
  EXPECT_EQ(dlg_.PhotoDecodes(), 3);
}

// A camera's 12-megapixel JPEG, made here: decoded at the drawn size, upright
// and stretched like any other picture.
TEST_F(InfoDlgInFolder, ALargeJpegIsDrawnAtItsRectangleSize) {
  QImage big(4000, 3000, QImage::Format_RGB32);
  big.fill(Qt::blue);
  QPainter(&big).fillRect(QRect(0, 0, 4000, 1500), Qt::red);
  ASSERT_TRUE(big.save(QString::fromStdString((dir_ / "Photos" / "big.jpg").string()), "JPEG", 90));
  Change(dlg_, [&](CustomerView& v) {
    v.showPhoto = true;
    v.photoPath = "Photos/big.jpg";
  });
  const QRect r = dlg_.PhotoRect();
  const QImage img = Render(dlg_);
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
  };
  EXPECT_TRUE(near(img.pixelColor(r.left() + 2, r.top() + 2), Qt::red));
  EXPECT_TRUE(near(img.pixelColor(r.right() - 2, r.top() + r.height() / 4), Qt::red));
  EXPECT_TRUE(near(img.pixelColor(r.left() + 2, r.bottom() - 2), Qt::blue));
  EXPECT_TRUE(near(img.pixelColor(r.right() - 2, r.top() + 3 * r.height() / 4), Qt::blue));
  EXPECT_EQ(ReadRunLog(dir_.path()), "");
}

TEST_F(InfoDlgInFolder, BadPictureIsLoggedAndTextStillDrawn) {
  test::WriteFile(dir_ / "Photos" / "bad.jpg", "this is not a picture at all");
  Change(dlg_, [&](CustomerView& v) {
    v.backColor = Rgb(0, 0, 0);
    v.textColor = Rgb(255, 255, 255);
    v.name = "李四";
    v.showPhoto = true;
    v.photoPath = "Photos/bad.jpg";
  });
  const QImage img = Render(dlg_);
  EXPECT_TRUE(AllOf(img, dlg_.PhotoRect(), Qt::black));
  EXPECT_GT(CountNear(img, LineBand(15), Qt::white, kGlyphTolerance), 5);
  const std::string logText = ReadRunLog(dir_.path());
  EXPECT_NE(logText.find("|9|从流中装载图像失败！"), std::string::npos) << logText;
  EXPECT_EQ(logText.find("渲染图像失败！"), std::string::npos);
  // Every paint says so again, from the one failed decode.
  Render(dlg_);
  const std::string again = ReadRunLog(dir_.path());
  EXPECT_NE(again.find("从流中装载图像失败！", again.find("从流中装载图像失败！") + 1), std::string::npos);
  EXPECT_EQ(dlg_.PhotoDecodes(), 1);
}

TEST_F(InfoDlgInFolder, MissingOrEmptyPathIsSkippedSilently) {
  Change(dlg_, [&](CustomerView& v) { v.showPhoto = true; });
  for (const char* path : {"Photos/none.jpg", "", "Photos"}) {
    Change(dlg_, [&](CustomerView& v) { v.photoPath = path; });
    EXPECT_TRUE(AllOf(Render(dlg_), dlg_.PhotoRect(), ToQColor(dlg_.View().backColor))) << path;
  }
  EXPECT_EQ(ReadRunLog(dir_.path()), "");
}

TEST_F(InfoDlgInFolder, StalePathIsNotDrawnWithoutShowPhoto) {
  WriteTwoColourImage(dir_ / "Photos" / "old.png", 10, 10);
  Change(dlg_, [&](CustomerView& v) {
    v.photoPath = "Photos/old.png";
    v.showPhoto = false;
  });
  EXPECT_TRUE(AllOf(Render(dlg_), dlg_.PhotoRect(), ToQColor(dlg_.View().backColor)));
  Change(dlg_, [&](CustomerView& v) { v.showPhoto = true; });
  EXPECT_EQ(CountNear(Render(dlg_), dlg_.PhotoRect(), Qt::red), dlg_.PhotoRect().width() * dlg_.PhotoRect().height() / 2);
}

struct PlaceCase {
  int left, up;
  QRect screen;
  QSize size;
  QPoint expected;
};

TEST(InfoDlg, PlacementRule) {
  const QRect s(0, 0, 1366, 768);
  const QSize w(kInfoWidth, kInfoHeight);
  const PlaceCase cases[] = {
      {0, 0, s, w, {1366 - 254, 768 - 138}},
      {50, 0, s, w, {683 - 254, 768 - 138}},       // right edge at the middle
      {100, 100, s, w, {-254, -138}},              // entirely off screen
      {33, 67, s, w, {915 - 254, 253 - 138}},      // products divided first
      {1, 1, QRect(0, 0, 1023, 767), QSize(10, 10), {1012 - 10, 759 - 10}},
      {0, 0, QRect(100, 50, 800, 600), w, {100 + 800 - 254, 50 + 600 - 138}},
  };
  for (const PlaceCase& c : cases)
    EXPECT_EQ(CInfoDlg::PlacementFor(c.screen, c.size, c.left, c.up), c.expected)
        << c.left << "/" << c.up;
}

TEST(InfoDlg, PlaceByUsesThePrimaryScreenAndKeepsTheSize) {
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  CInfoDlg dlg;
  for (auto [left, up] : {std::pair{0, 0}, {50, 0}, {20, 40}}) {
    dlg.PlaceBy(left, up);
    EXPECT_EQ(dlg.pos(), QPoint(g.x() + g.width() * (100 - left) / 100 - kInfoWidth,
                                g.y() + g.height() * (100 - up) / 100 - kInfoHeight))
        << left << "/" << up;
    EXPECT_EQ(dlg.size(), QSize(kInfoWidth, kInfoHeight));
  }
  // The rule would put it wholly off the screen: it stays in the corner the
  // rule points at, on the screen.
  dlg.PlaceBy(100, 100);
  EXPECT_EQ(dlg.pos(), g.topLeft());
  dlg.PlaceBy(100, 0);
  EXPECT_EQ(dlg.pos(), QPoint(g.x(), g.y() + g.height() - kInfoHeight));
}

TEST(InfoDlg, PlaceByNeverCoversTheWindowItIsToKeepClearOf) {
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  QWidget floating(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  floating.setFixedSize(50, 50);
  CInfoDlg dlg;
  dlg.KeepClearOf(&floating);
  // Hidden, it is not in the way.
  floating.move(g.right() - 60, g.bottom() - 60);
  dlg.PlaceBy(0, 0);
  EXPECT_EQ(dlg.pos(), QPoint(g.width() - kInfoWidth, g.height() - kInfoHeight));
  // Shown where the window would go: the information window moves beside
  // it, on the screen.
  floating.show();
  for (QPoint at : {QPoint(g.right() - 60, g.bottom() - 60), QPoint(g.right() - 200, g.bottom() - 49),
                    QPoint(g.right() - 49, g.bottom() - 100)}) {
    floating.move(at);
    dlg.PlaceBy(0, 0);
    EXPECT_FALSE(dlg.frameGeometry().intersects(floating.frameGeometry())) << at.x() << "," << at.y();
    EXPECT_TRUE(g.contains(dlg.frameGeometry()));
  }
}

}  // namespace
}  // namespace varnok::display
