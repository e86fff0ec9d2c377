// varnok-doc-pictures: the information window as each customer status shows
// it, drawn by the program's own window offscreen, for the administrator's
// guide (docs/pictures): once in the built-in colours, once in the colour
// set the guide proposes.
//
//   varnok-doc-pictures FOLDER           writes the pictures into FOLDER
//   varnok-doc-pictures --check FOLDER   compares FOLDER's pictures with the
//                                        window as it draws now (size and the
//                                        colours of background and text)
//
// Exit status: 0 written or matching, 1 a picture could not be written or
// does not match, 2 bad usage. Needs QT_QPA_PLATFORM=offscreen without a
// display.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "display/info_dlg.h"

namespace {

using varnok::config::ColorRef;
using varnok::config::StatusColors;

// The colour set of the guide's COLOR section, key by key, as it is stored.
StatusColors GuideColors() {
  StatusColors c;
  c.Normal = 16777215;       // white
  c.Background = 32768;      // green, R 0 G 128 B 0
  c.Loss = 65535;            // yellow
  c.BGLoss = 192;            // red, R 192 G 0 B 0
  c.CardLoss = 0;            // black
  c.BGCardLoss = 41215;      // orange, R 255 G 160 B 0
  c.DBLoss = 16777215;       // white
  c.BGDBLoss = 8388736;      // purple, R 128 G 0 B 128
  c.NotExist = 16777215;     // white
  c.BGNotExist = 4210752;    // dark grey, R 64 G 64 B 64
  return c;
}

struct Status {
  const char* file;  // picture name
  const char* text;  // the status line as the program shows it
  ColorRef StatusColors::*fore;
  ColorRef StatusColors::*back;
  bool customer = true;  // "查无此人" shows the status line alone
};

const std::vector<Status>& Statuses() {
  static const std::vector<Status> s = {
      {"normal", "正常", &StatusColors::Normal, &StatusColors::Background},
      {"loss", "挂失卡", &StatusColors::Loss, &StatusColors::BGLoss},
      {"cardloss", "卡挂失", &StatusColors::CardLoss, &StatusColors::BGCardLoss},
      {"dbloss", "库挂失", &StatusColors::DBLoss, &StatusColors::BGDBLoss},
      {"notexist", "查无此人", &StatusColors::NotExist, &StatusColors::BGNotExist, false},
  };
  return s;
}

QColor ToColor(ColorRef c) {
  return QColor(varnok::config::RedOf(c), varnok::config::GreenOf(c), varnok::config::BlueOf(c));
}

QImage Draw(const Status& s, const StatusColors& colors) {
  varnok::display::CInfoDlg dlg;
  varnok::display::CustomerView view;
  view.backColor = colors.*(s.back);
  view.textColor = colors.*(s.fore);
  view.status = s.text;
  if (s.customer) {
    view.name = "张三";
    view.number = "S1001";
    view.dept = "计算机学院";
  }
  dlg.SetView(view);
  return dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

constexpr int kTextTolerance = 40;

// Name and colours of each picture: built-in, then the guide's set.
std::vector<std::pair<QString, std::pair<const Status*, StatusColors>>> Pictures() {
  std::vector<std::pair<QString, std::pair<const Status*, StatusColors>>> out;
  for (const auto& [prefix, colors] : {std::pair{"builtin", StatusColors{}}, std::pair{"site", GuideColors()}})
    for (const Status& s : Statuses())
      out.push_back({QStringLiteral("info-%1-%2.png").arg(prefix, s.file), {&s, colors}});
  return out;
}

// The share of pixels in `image` within `tolerance` of `c` in every channel
// (text is drawn smoothed: few of its pixels are exactly its colour).
double Share(const QImage& image, const QColor& c, int tolerance = 0) {
  long n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      n += std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
           std::abs(p.blue() - c.blue()) <= tolerance;
    }
  return static_cast<double>(n) / (image.width() * image.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 && argv[1][0] != '-') && !check) {
    std::fputs("usage: varnok-doc-pictures [--check] FOLDER\n", stderr);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[argc - 1]));
  if (!check && !QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "varnok-doc-pictures: cannot make %s\n", qPrintable(dir.path()));
    return 1;
  }
  int failed = 0;
  for (const auto& [name, what] : Pictures()) {
    const auto& [status, colors] = what;
    const QImage now = Draw(*status, colors);
    const QString path = dir.filePath(name);
    if (!check) {
      if (!now.save(path, "PNG")) {
        std::fprintf(stderr, "varnok-doc-pictures: cannot write %s\n", qPrintable(path));
        ++failed;
      }
      continue;
    }
    const QImage kept = QImage(path).convertToFormat(QImage::Format_RGB32);
    const QColor back = ToColor(colors.*(status->back)), fore = ToColor(colors.*(status->fore));
    // Fonts differ between machines; the colours and the size do not.
    const bool same = !kept.isNull() && kept.size() == now.size() && kept.pixelColor(5, 5) == back &&
                      Share(kept, back) > 0.5 && Share(kept, fore, kTextTolerance) > 0.005 &&
                      Share(now, fore, kTextTolerance) > 0.005;
    if (!same) {
      std::fprintf(stderr, "varnok-doc-pictures: %s is not the window as it draws now\n", qPrintable(path));
      ++failed;
    }
  }
  if (failed) return 1;
  std::printf("%s %zu pictures in %s\n", check ? "checked" : "wrote", Pictures().size(), qPrintable(dir.path()));
  return 0;
}
