#pragma once
// The lines varnok-winwatch.exe (tools/winwatch) and Varnok exchange over
// the helper's standard input and output: UTF-8, fields separated by tabs,
// tabs, line ends and backslashes in texts escaped (\t \n \r \\).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnok::platform::wine {

// A control of a Win32 window as the helper describes it.
struct WineControl {
  uint64_t xWindow = 0;  // the X window of its top-level window
  uint64_t hwnd = 0;     // its window handle inside the prefix
  int depth = 0;         // 0 for the top-level window
  uint32_t id = 0;       // its dialog control id, else one from its place
  std::string className;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
};

// A press the helper saw, with the EDIT fields of the button's top-level
// window read at that moment (siblings first).
struct WinePress {
  bool byKey = false;  // Space on the focused control; else a click
  WineControl control;
  std::vector<std::pair<uint32_t, std::string>> fields;
};

std::vector<std::string> SplitLine(std::string_view line);
std::string Unescape(std::string_view field);
// "CONTROL <control>"; nothing when the line is not one.
std::optional<WineControl> ParseControlLine(std::string_view line);
// "PRESS <how> <control> [<id> <text>]..."
std::optional<WinePress> ParsePressLine(std::string_view line);

}  // namespace varnok::platform::wine
