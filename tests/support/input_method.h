#pragma once
// A private input method for the tests: fcitx5's settings to start with
// pinyin switched on, and whether an input method serves the programs that
// start after it (over XIM and to the toolkits' input-method modules).
#include <filesystem>
#include <string>

namespace varnok::test {

// Writes fcitx5's profile (keyboard-us and pinyin, pinyin the default) and
// its config (active by default) below `configHome` (XDG_CONFIG_HOME).
void WriteFcitx5PinyinConfig(const std::filesystem::path& configHome);

// Whether the input-method server `name` ("fcitx", "ibus") serves XIM
// clients on `display`: the root window's XIM_SERVERS lists the atom
// "@server=<name>" and a client owns that selection, which is what Xlib's
// XOpenIM looks up for XMODIFIERS=@im=<name>.
bool XimServerUp(const std::string& display, const std::string& name);

// Whether fcitx5 serves the GTK and Qt input-method modules on the session
// bus: org.fcitx.Fcitx5 has an owner, and its object
// /org/freedesktop/portal/inputmethod offers org.fcitx.Fcitx.InputMethod1,
// on which both modules create their input contexts (once: a module whose
// call failed waits for fcitx5 to come anew).
bool Fcitx5ServesModules();

// Sets ibus's global engine to `engine` and whether it is that one now; the
// answer of setting it says nothing, so it is asked back. ibus's own tool
// finds the daemon as the GTK and Qt modules do, through the bus address it
// wrote under XDG_CONFIG_HOME.
bool IbusTakesEngine(const std::string& engine);

}  // namespace varnok::test
