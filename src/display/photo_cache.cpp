#include "display/photo_cache.h"

#include <QFile>
#include <QImageReader>
#include <filesystem>
#include <system_error>

#include "log/run_log.h"

namespace varnok::display {

namespace {
const char* const kLoadFailed = "从流中装载图像失败！";
const char* const kRenderFailed = "渲染图像失败！";
constexpr int kJpegShrinkQuality = 49;
}  // namespace

const QImage* PhotoCache::Get(const std::string& path, const QSize& size) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = fs::u8path(path);
  if (!fs::is_regular_file(file, ec)) return nullptr;
  Key key;
  key.path = path;
  key.bytes = fs::file_size(file, ec);
  if (ec) return nullptr;
  key.modified = static_cast<int64_t>(fs::last_write_time(file, ec).time_since_epoch().count());
  if (ec) return nullptr;
  key.size = size;

  if (!valid_ || !(key == key_)) {
    QFile device(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (!device.open(QIODevice::ReadOnly)) return nullptr;  // skipped silently, tried again next time
    valid_ = false;
    image_ = QImage();
    failed_ = false;
    ++decodes_;
    QImageReader reader(&device);
    const QSize full = reader.size();
    if (!size.isValid() || size.isEmpty()) {
      log::WriteLog(kRenderFailed, log::kLevelPhoto);
      return nullptr;
    }
    // The JPEG decoder scales while decoding (the others only scale what
    // they have decoded, smoothing edges a stretch never had): those are
    // scaled once afterwards, nearest pixel, as the stretch of a paint was.
    // Below the reader's high-quality threshold (50) the JPEG decoder shrinks
    // by whole eighths while decoding; a photo drawn a few dozen pixels wide
    // loses nothing by it.
    if (full.isValid() && reader.format() == "jpeg") {
      reader.setQuality(kJpegShrinkQuality);
      reader.setScaledSize(size);
    }
    QImage image = reader.read();
    if (image.isNull()) {
      failed_ = true;
    } else {
      if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
      image_ = std::move(image);
    }
    key_ = std::move(key);
    valid_ = true;
  }
  if (failed_) {
    log::WriteLog(kLoadFailed, log::kLevelPhoto);
    return nullptr;
  }
  return &image_;
}

}  // namespace varnok::display
