#include "support/input_method.h"

#include <fstream>

#include "support/run_program.h"

// After the standard headers: Xlib defines macros with common names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace varnok::test {

void WriteFcitx5PinyinConfig(const std::filesystem::path& configHome) {
  const std::filesystem::path dir = configHome / "fcitx5";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "profile") << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                    "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                    "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n";
  std::ofstream(dir / "config") << "[Behavior]\nActiveByDefault=True\n";
}

bool XimServerUp(const std::string& display, const std::string& name) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const Atom wanted = XInternAtom(d, ("@server=" + name).c_str(), False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool listed = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "XIM_SERVERS", False), 0, 1024, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    const auto* servers = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !listed; ++i) listed = servers[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  // The property outlives a server that went: only an owner answers.
  const bool up = listed && XGetSelectionOwner(d, wanted) != 0;
  XCloseDisplay(d);
  return up;
}

bool Fcitx5ServesModules() {
  // The name first: a call to org.fcitx.Fcitx5 with no owner would have the
  // bus start another fcitx5.
  return RunShell("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                  "org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q true && "
                  "dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /org/freedesktop/portal/inputmethod "
                  "org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | "
                  "grep -q 'interface name=\"org.fcitx.Fcitx.InputMethod1\"'") == 0;
}

bool IbusTakesEngine(const std::string& engine) {
  return RunShell("ibus engine " + engine + " >/dev/null 2>&1; ibus engine 2>/dev/null | grep -qx " + engine) == 0;
}

}  // namespace varnok::test
