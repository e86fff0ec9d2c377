#pragma once
// Wine for the tests: one prefix per build, made once (under the build tree,
// with a lock, so test programs running side by side make it once) and
// copied for each test; the tests' Win32 charging program in it.
//
// The prefix is set up as the guide says for a Chinese counter: programs
// run with LANG=zh_CN.UTF-8 (ANSI code page 936) and the dialog font is
// substituted by WenQuanYi Micro Hei.
#include <string>

#include "support/temp_dir.h"

namespace varnok::test {

class WinePrefix {
 public:
  WinePrefix() = default;
  // Ends the prefix's server and programs and removes the copy with the
  // server's folder.
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  // Copies the cached prefix (making it first if need be) and points this
  // process's environment (and so its children's) at the copy: WINEPREFIX,
  // TMPDIR (where the server keeps its socket), LANG, WINEDEBUG. False with
  // the reason.
  bool Make(std::string* why);
  std::string path() const { return (dir_ / "prefix").string(); }
  // A Linux path as the Windows programs see it (drive Z:).
  static std::string WindowsPath(const std::string& linuxPath) { return "Z:" + linuxPath; }

 private:
  TempDir dir_;
  bool made_ = false;
};

// Whether wine can run here; the reason when not.
bool WineAvailable(std::string* why);

}  // namespace varnok::test
