#pragma once
// What callers outside the display need of the tip window.
#include <string>

namespace varnok::display {

// How long a tip stays up unless its caller says otherwise.
inline constexpr int kTipShowMs = 3000;

class TipSink {
 public:
  virtual ~TipSink() = default;
  // Sets the text without showing it.
  virtual void SetTipText(const std::string& utf8) = 0;
  // Shows the current text for `ms` milliseconds.
  virtual void ShowFor(int ms) = 0;
  virtual void HideTip() = 0;

  void ShowText(const std::string& utf8, int ms) {
    SetTipText(utf8);
    ShowFor(ms);
  }
};

}  // namespace varnok::display
