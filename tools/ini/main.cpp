// varnok-ini: writes one value of the settings file ZaviVU.Ini (see
// VARNOK_SYSTEM_DIR), optionally in the scrambled form the program keeps
// credentials in.
//
//   varnok-ini set SECTION KEY VALUE
//   varnok-ini set-scrambled SECTION KEY VALUE
//
// The value is UTF-8 on the command line and stored in the code page. Exit
// status 0 once written, 1 when it cannot be, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: varnok-ini set SECTION KEY VALUE\n"
               "       varnok-ini set-scrambled SECTION KEY VALUE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const std::string command = argv[1];
  const std::string section = argv[2], key = argv[3];
  std::string value = argv[4];
  if (command != "set" && command != "set-scrambled") return Usage();
  if (section.empty() || key.empty()) return Usage();
  if (command == "set-scrambled" && !value.empty()) {
    std::string scrambled;
    if (varnok::config::ScrambleText(value, scrambled) != 0) {
      std::fprintf(stderr, "varnok-ini: the value cannot be held in the code page\n");
      return 1;
    }
    value = scrambled;
  }
  std::string bytes;
  if (!varnok::platform::ToCodePage(value, bytes)) {
    std::fprintf(stderr, "varnok-ini: the value cannot be held in the code page\n");
    return 1;
  }
  varnok::config::IniWrite(section, key, value);
  // IniWrite reports nothing: read the value back.
  if (varnok::config::IniRead(section, key) != value) {
    std::fprintf(stderr, "varnok-ini: cannot write %s\n", varnok::config::IniPath().c_str());
    return 1;
  }
  return 0;
}
