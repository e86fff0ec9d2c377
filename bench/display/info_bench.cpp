// info_bench [--decodes N] [--repaints M]
//
// The customer information window on a private X server (Xvfb) with a
// 12-megapixel JPEG made at run time, and prints beside their targets:
//   - the first decode of the photo (a new version of the file each time),
//     and the whole first repaint that does it;
//   - a repaint from the decoded photo;
//   - the peak memory of this process (a Qt program showing the window),
//     which stands for the program's own.
// The program's CPU with a card left on the reader is scan_bench's.
#include <sys/resource.h>
#include <sys/time.h>
#include <utime.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "display/info_dlg.h"
#include "display/photo_cache.h"
#include "figures.h"
#include "photo_maker.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;
using namespace varnok;
using bench::Figures;
using bench::Summarise;

namespace {

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// A new modification time, so the file counts as a new version.
void Touch(const fs::path& p, int i) {
  timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[1] = times[0];
  times[1].tv_usec = (times[1].tv_usec + i * 1000) % 1000000;
  utimes(p.c_str(), times);
}

double ElapsedMs(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void Print(const char* what, const Figures& f, const char* target) {
  std::printf("  %-44s median %8.3f ms   p90 %8.3f ms   (target %s)\n", what, f.median, f.p90, target);
}

}  // namespace

int main(int argc, char** argv) {
  int decodes = 15, repaints = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--decodes")) decodes = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repaints")) repaints = std::atoi(argv[i + 1]);
  }
  test::TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  if (!bench::MakePhotoInChild(photo.string())) {
    std::fprintf(stderr, "cannot make the photo\n");
    return 1;
  }
  test::Xvfb xvfb;
  if (!xvfb.Start(1280, 800)) {
    std::fprintf(stderr, "%s\n", xvfb.error().c_str());
    return 1;
  }
  xvfb.Export();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  fs::current_path(dir.path());  // the run log, if any, goes here
  int qargc = 1;
  QApplication app(qargc, argv);

  display::CInfoDlg info;
  display::CustomerView view;
  view.name = "张三";
  view.status = "正常";
  view.number = "S1001";
  view.dept = "计算机学院";
  view.showPhoto = true;
  view.photoPath = photo.string();
  info.SetView(view);
  info.PlaceBy(0, 0);
  info.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  std::printf("information window, %dx%d JPEG of %.1f MB, drawn at %dx%d, on Xvfb:\n", bench::kPhotoWidth,
              bench::kPhotoHeight, static_cast<double>(fs::file_size(photo)) / 1e6, info.PhotoRect().width(),
              info.PhotoRect().height());

  // A first decode alone, and a whole first repaint.
  std::vector<double> decode, firstRepaint;
  for (int i = 0; i < decodes; ++i) {
    display::PhotoCache cache;
    QElapsedTimer t;
    t.start();
    const QImage* image = cache.Get(photo.string(), info.PhotoRect().size());
    decode.push_back(ElapsedMs(t));
    if (!image) {
      std::fprintf(stderr, "the photo did not decode\n");
      return 1;
    }
    Touch(photo, i + 1);
    const int before = info.PhotoDecodes();
    t.restart();
    info.repaint();
    firstRepaint.push_back(ElapsedMs(t));
    if (info.PhotoDecodes() != before + 1) {
      std::fprintf(stderr, "a new version of the file was not decoded\n");
      return 1;
    }
  }
  Print("first decode of the 12-megapixel JPEG", Summarise(decode), "< 30 ms");
  Print("first repaint (decode included)", Summarise(firstRepaint), "-");

  // Repaints from the decoded photo, as each re-show of a card left on the
  // reader makes one.
  std::vector<double> repaint;
  const int decodesBefore = info.PhotoDecodes();
  for (int i = 0; i < repaints; ++i) {
    QElapsedTimer t;
    t.start();
    info.repaint();
    repaint.push_back(ElapsedMs(t));
    if (i % 20 == 0) QCoreApplication::processEvents();
  }
  Print("repaint from the decoded photo", Summarise(repaint), "< 1 ms");
  if (info.PhotoDecodes() != decodesBefore) std::printf("  (the photo was decoded again during the repaints!)\n");
  std::printf("  %-44s %8.1f MB   (target < 60 MB)\n", "peak memory of the process", PeakMb());
  return 0;
}
