#pragma once
// The charging programs of tests/support/charging, one per toolkit, laid
// out alike: a tab widget with the pages "门诊" (group boxes "挂号" and "处方",
// each with 金额： [field] and one button: "挂号费", "药费") and "住院" (a
// scroll area with the group box "押金": [field] "押金" "补卡费", and a
// splitter with "水电费" and "打印费", which charge that field), and an
// unwatched "查询" below. A press prints "charged <caption> <amount>" (to
// --log FILE too).
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foreign_controls.h"

namespace varnok::test {

struct ChargingToolkit {
  const char* name;  // "Gtk3", "Gtk4", "Qt5", "Qt6"
  std::vector<std::string> argv;  // without --log
};

inline void PrintTo(const ChargingToolkit& t, std::ostream* os) { *os << t.name; }

// All four; GTK 4 places its window itself (at 0,0 here), the others at 40,40.
const std::vector<ChargingToolkit>& ChargingToolkits();
// The Qt 6 one.
std::vector<std::string> QtChargingProgram();

// What the programs need at a counter to be on the accessibility bus, set
// in this process's environment (and so its children's) and on the
// display: Qt's QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, and the bus's address
// on the root window (AT_SPI_BUS, where Qt 5 looks for it). Needs DISPLAY
// and the accessibility bus up.
bool TurnOnAccessibilityForCharging();

}  // namespace varnok::test

namespace varnok::test {

// One running charging program's controls as the accessibility bus lists
// them, and the operator's steps on it (through xdotool on DISPLAY).
class ChargingControls {
 public:
  explicit ChargingControls(int pid = 0) : pid_(pid) {}
  void SetPid(int pid) { pid_ = pid; }

  // Lists them again; false when none came.
  bool List();
  const std::vector<platform::ForeignControl>& All() const { return controls_; }
  const platform::ForeignControl* Button(const std::string& caption) const;
  // The amount fields in tree order: 挂号's, 处方's, 押金's.
  std::vector<platform::ForeignControl> Fields() const;
  // Whether the button is on the screen (as listed last).
  bool Shown(const std::string& caption) const;

  // Clicks the page tab with this caption, and waits (listing) until the
  // button on that page is on the screen.
  bool ShowPage(const std::string& caption, const std::string& buttonOnIt);
  // Clicks into the field with this number, waits for the focus there,
  // types, and waits until the field holds the text.
  bool TypeInto(size_t field, const std::string& text);

 private:
  int pid_;
  std::vector<platform::ForeignControl> controls_;
};

std::string Center(const platform::ForeignControl& c);
bool IsAmountField(const platform::ForeignControl& c);

}  // namespace varnok::test
