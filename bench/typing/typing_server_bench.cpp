// typing_server_bench [--identifiers N]
//
// Where the X server's time goes while an identifier is typed with the
// prescribed pauses: the CPU time of the X server (a private Xvfb) per
// identifier of 21 different capitals and digits (all bound, so the
// keyboard mapping does not change), median and 90th percentile, when
//   - the injector types into no window (the keys cost the server alone),
//   - the injector types into a Qt line edit of another process,
//   - xdotool types the same into no window and into the same line edit
//     with the same 12 ms between keys (a reference: the difference is the
//     receiver's share whoever types),
// the usual characters (bound at start as the program does) typed from
// plain levels and from Shift levels, and per mapping change, the change
// alone (one binding of 21 characters and the clients re-reading the map);
// the receiver's lines with no input method and again with fcitx5 pinyin
// active. Target for a card: 5 ms of the server.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/x11/xtest_key_injector.h"
#include "scan/identifier_output.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

using namespace varnok;

namespace {

using bench::Percentile;
using bench::ProcessCpuMs;

void Print(const char* label, const std::vector<double>& ms) {
  std::printf("  %-44s median %5.2f  p90 %5.2f ms   (target for a card: 5)\n", label, Percentile(ms, 0.5),
              Percentile(ms, 0.9));
}

}  // namespace

int main(int argc, char** argv) {
  const int count = bench::IntOption(argc, argv, "--identifiers", 30);
  test::TempDir dir;
  test::Xvfb xvfb;
  if (!bench::StartDisplay(xvfb)) return 1;
  setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
  unsetenv("QT_IM_MODULE");
  unsetenv("XMODIFIERS");
  const std::string id = "0123456789ABCDEFGHIJK";
  const platform::KeySequence typing = scan::TypeSequence(scan::MakeKeyBuffer(id), false, "");
  // Ended before the measurements below that need the spare keycodes free.
  std::optional<platform::XTestKeyInjector> injector;
  auto typeOurs = [&](int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
      const double c0 = ProcessCpuMs(xvfb.pid());
      injector->Execute(typing);
      injector->Execute(scan::EnterSequence());
      ms.push_back(ProcessCpuMs(xvfb.pid()) - c0);
    }
    return ms;
  };
  std::printf("X server CPU per identifier of %zu characters (typed with the %d ms pauses):\n", id.size(),
              scan::kTypePauseMs);
  const std::string command = "xdotool type --delay " + std::to_string(scan::kTypePauseMs) + " " + id +
                              " && xdotool key Return";
  auto typeXdotool = [&](int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
      const double c0 = ProcessCpuMs(xvfb.pid());
      test::RunWithDisplay(xvfb.display(), command);
      ms.push_back(ProcessCpuMs(xvfb.pid()) - c0);
    }
    return ms;
  };
  injector.emplace();
  injector->Prepare(typing);
  typeOurs(2);
  Print("injector, into no window", typeOurs(count));
  Print("xdotool, into no window", typeXdotool(count));

  // The receivers, with no input method and with fcitx5 pinyin active (an
  // X client more that re-reads the map, and the line edit hands every key
  // to it).
  test::SessionBus bus;
  for (const bool withIme : {false, true}) {
    test::ChildProcess ime;
    if (withIme && (!bus.Start() || !bench::StartFcitx5(dir / "config", xvfb.display(), ime))) {
      std::printf("fcitx5 pinyin: not available\n");
      break;
    }
    std::printf("%s:\n", withIme ? "fcitx5 pinyin active" : "no input method");
    test::ChildProcess target;
    const std::string window =
        bench::StartLineEdit(VARNOK_TYPING_TARGET, (dir / (withIme ? "lines-ime.txt" : "lines.txt")).string(), target);
    if (window.empty() || test::RunWithDisplay(xvfb.display(), "xdotool windowfocus " + window) != 0) {
      std::fprintf(stderr, "the typing target did not come up\n");
      return 1;
    }
    if (!injector) {
      injector.emplace();
      injector->Prepare(typing);
    }
    typeOurs(2);
    Print("injector, into a Qt line edit", typeOurs(count));

    Print("xdotool, into the same line edit", typeXdotool(count));
    injector.reset();

    // The usual characters bound as the program binds them at start: 18 on
    // plain levels and 18 typed from Shift levels (Shift latched for each
    // key), into the same line edit. The difference is what the latches
    // cost.
    {
      platform::XTestKeyInjector usual;
      usual.BindUsual();
      auto typeUsual = [&](const std::string& text, int n) {
        const platform::KeySequence keys = scan::TypeSequence(scan::MakeKeyBuffer(text), false, "");
        std::vector<double> ms;
        for (int i = 0; i < n; ++i) {
          const double c0 = ProcessCpuMs(xvfb.pid());
          usual.Execute(keys);
          usual.Execute(scan::EnterSequence());
          ms.push_back(ProcessCpuMs(xvfb.pid()) - c0);
        }
        return ms;
      };
      typeUsual("0123456789ABCDEFXS", 2);
      Print("18 on plain levels, into the line edit", typeUsual("0123456789ABCDEFXS", count));
      Print("18 on Shift levels, into the line edit", typeUsual("GHIJKLMNOPQRTUVWYZ", count));
    }

    // A mapping change alone: a new injector binds the 21 characters (the
    // keys are free again between rounds), with the line edit (a Qt client
    // that re-reads the map) running. The clients read the map when they
    // get to the notification, so the account runs on for a while after the
    // change, and the server's time over the same while with nothing
    // happening is taken off.
    auto quiet = [&] {
      const double c0 = ProcessCpuMs(xvfb.pid());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return ProcessCpuMs(xvfb.pid()) - c0;
    };
    std::vector<double> change;
    for (int i = 0; i < count; ++i) {
      const double idle = quiet();
      {
        platform::XTestKeyInjector fresh;
        const double c0 = ProcessCpuMs(xvfb.pid());
        fresh.Prepare(typing);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        change.push_back(ProcessCpuMs(xvfb.pid()) - c0 - idle);
      }
      quiet();
    }
    Print("one mapping change binding them", change);
    target.Stop();
    ime.Stop();
  }
  return 0;
}
