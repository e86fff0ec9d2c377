#include "photo_maker.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <random>

namespace varnok::bench {

bool MakePhoto(const std::string& path, unsigned seed) {
  QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
  std::minstd_rand noise(seed);
  for (int y = 0; y < kPhotoHeight; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < kPhotoWidth; ++x) {
      const int n = static_cast<int>(noise() % 24) - 12;
      auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
      const int r = clamp(60 + x * 150 / kPhotoWidth + n);
      const int g = clamp(90 + y * 120 / kPhotoHeight + n);
      const int b = clamp(180 - (x + y) * 120 / (kPhotoWidth + kPhotoHeight) + n);
      line[x] = 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
                static_cast<uint32_t>(b);
    }
  }
  return image.save(QString::fromStdString(path), "JPEG", 90);
}

bool MakePhotoInChild(const std::string& path, unsigned seed) {
  std::fflush(nullptr);  // the child must not write our buffered output again
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(MakePhoto(path, seed) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace varnok::bench
