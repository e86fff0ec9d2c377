#pragma once
// The customer's photo as the information window draws it: the file is read
// and decoded once per version of it (path, size and modification time),
// straight to the size it is drawn at, and every later paint draws that.
// A 12-megapixel JPEG is decoded at a fraction of its size by the JPEG
// decoder itself, so neither the full picture nor the file is held.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

namespace varnok::display {

class PhotoCache {
 public:
  // The picture at `path` (UTF-8, relative to the current directory)
  // stretched to `size`, aspect ratio not kept; null when there is nothing
  // to draw. A file that is absent or cannot be opened is skipped silently;
  // one that is not a picture writes "从流中装载图像失败！" to the run log at
  // level 9 on every call, as each paint used to, without being decoded
  // again.
  const QImage* Get(const std::string& path, const QSize& size);

  // How many times a file has been decoded (for the benches and tests).
  int Decodes() const { return decodes_; }

 private:
  struct Key {
    std::string path;
    std::uintmax_t bytes = 0;
    int64_t modified = 0;  // nanoseconds of the file clock
    QSize size;
    bool operator==(const Key&) const = default;
  };
  bool valid_ = false;
  Key key_;
  bool failed_ = false;  // not a picture
  QImage image_;
  int decodes_ = 0;
};

}  // namespace varnok::display
