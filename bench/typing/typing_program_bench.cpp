// typing_program_bench [--cards N]
//
// Where a card's CPU time goes when the real program types it: the program
// (varnok) runs on a private X server with the real reader library (a
// virtual reader in a temporary folder), no input method, and types each
// card's staff number and Enter into a Qt line edit of another process.
// Per card (from one card's line to the next) it prints the median and 90th
// percentile of the CPU time of
//   - the program (every thread: the worker, the typing, the main window
//     and its information window; target 6 ms),
//   - the X server (target 5 ms),
//   - the receiving line edit (its own repaint and key handling),
// and the keyboard-mapping changes per card (an X client of its own counts
// them). Each mix runs with the information window shown and with it off
// (SHOW), so the difference is what the program's own windows cost; the
// keys alone, the receiver's share and a mapping change alone are
// typing_server_bench's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "config/settings.h"
#include "support/child_process.h"
#include "support/keymap_watch.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;
using namespace varnok;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Percentile;
using bench::Lines;
using bench::ProcessCpuMs;
using bench::WaitFor;

void PutCard(const fs::path& reader, const std::string& sample, unsigned serial, const std::string& outId) {
  char line[32];
  std::snprintf(line, sizeof line, "serial=0x%08X\n", serial);
  std::string text = sample;
  auto pos = text.find("serial=");
  text.replace(pos, text.find('\n', pos) - pos + 1, line);
  pos = text.find("outid=");
  text.replace(pos, text.find('\n', pos) - pos + 1, "outid=" + outId + "\n");
  const fs::path tmp = reader / "card.tmp";
  std::ofstream(tmp) << text;
  fs::rename(tmp, reader / "card");
}

struct Mix {
  const char* label;
  std::string pool;
  std::size_t length;
};

struct Setup {
  fs::path root;
  std::string sample;
  std::string display;
  pid_t server = -1;
  std::string program;
  std::string lineEdit;
};

void Run(const Mix& mix, bool infoWindow, int cards, const Setup& at) {
  static unsigned runs = 0;
  ++runs;
  const fs::path system = at.root / ("run-" + std::to_string(runs));
  const fs::path work = system / "work";
  const fs::path reader = system / "readers" / "0";
  fs::create_directories(work / "Photos");
  fs::create_directories(reader);
  fs::create_directories(system / "runtime");
  fs::permissions(system / "runtime", fs::perms::owner_all);
  std::ofstream(system / config::kIniFileName)
      << "[SysMode]\r\nKeyHookLibrary=-\r\nWebServiceLibrary=-\r\n[AUTOINPUT]\r\nAutoStartInput=1\r\nAutoAddEnter=1\r\n"
         "TimeSpan=500\r\nIDType=1\r\nDisplayPhoto=1\r\nSHOW="
      << (infoWindow ? "true" : "false") << "\r\n";

  const fs::path lines = system / "lines.txt";
  test::ChildProcess target;
  const std::string window = bench::StartLineEdit(at.lineEdit, lines.string(), target);
  if (window.empty()) {
    std::printf("  the line edit did not come up\n");
    return;
  }
  setenv("VARNOK_SYSTEM_DIR", system.c_str(), 1);
  setenv("VARNOK_READER_DIR", (system / "readers").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (system / "runtime").c_str(), 1);
  const fs::path here = fs::current_path();
  fs::current_path(work);
  test::ChildProcess program;
  const bool started = program.Start({at.program});
  fs::current_path(here);
  if (!started) {
    std::printf("  the program did not start\n");
    return;
  }
  // A first card, until it arrives: the program is up, its windows are
  // shown and the line edit has the focus again.
  const std::vector<std::string> ids = bench::Identifiers(mix.pool, mix.length, cards + 1, 7919u * runs);
  unsigned serial = 0x5C000000u + runs * 1000u;
  bool up = false;
  for (int attempt = 0; attempt < 10 && !up; ++attempt) {
    test::RunWithDisplay(at.display, "xdotool windowfocus " + window);
    PutCard(reader, at.sample, serial++, ids[0]);
    up = WaitFor([&] { return !Lines(lines.string()).empty(); }, 3000);
  }
  if (!up) {
    std::printf("  the program typed nothing\n");
    return;
  }
  // Let the first card's after-work (the information window's photo) end.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  test::MappingChanges changes(at.display);
  changes.Take();
  std::vector<double> programMs, serverMs, targetMs, changesPerCard;
  double p0 = ProcessCpuMs(program.pid()), x0 = ProcessCpuMs(at.server), t0 = ProcessCpuMs(target.pid());
  std::size_t done = Lines(lines.string()).size();
  int exact = 0;
  for (int i = 1; i <= cards; ++i) {
    PutCard(reader, at.sample, serial++, ids[static_cast<std::size_t>(i)]);
    std::vector<std::string> got;
    if (!WaitFor([&] { return (got = Lines(lines.string())).size() > done; }, 10000)) {
      std::printf("  card %d: nothing arrived (timed out)\n", i);
      break;
    }
    exact += got[done] == ids[static_cast<std::size_t>(i)] ? 1 : 0;
    done = got.size();
    const double p1 = ProcessCpuMs(program.pid()), x1 = ProcessCpuMs(at.server), t1 = ProcessCpuMs(target.pid());
    programMs.push_back(p1 - p0);
    serverMs.push_back(x1 - x0);
    targetMs.push_back(t1 - t0);
    changesPerCard.push_back(changes.Take());
    p0 = p1;
    x0 = x1;
    t0 = t1;
  }
  program.Stop();
  target.Stop();
  std::printf("%zu characters (%s), information window %s, %zu cards, %d arrived exactly:\n", mix.length, mix.label,
              infoWindow ? "shown" : "off", programMs.size(), exact);
  std::printf("  CPU per card, program       median %6.2f  p90 %6.2f ms   (target 6)\n", Percentile(programMs, 0.5),
              Percentile(programMs, 0.9));
  std::printf("  CPU per card, X server      median %6.2f  p90 %6.2f ms   (target 5)\n", Percentile(serverMs, 0.5),
              Percentile(serverMs, 0.9));
  std::printf("  CPU per card, line edit     median %6.2f  p90 %6.2f ms   (the receiver)\n",
              Percentile(targetMs, 0.5), Percentile(targetMs, 0.9));
  std::printf("  mapping changes per card    median %6.1f  p90 %6.1f      (target at most 1)\n",
              Percentile(changesPerCard, 0.5), Percentile(changesPerCard, 0.9));
}

}  // namespace

int main(int argc, char** argv) {
  const int cards = bench::IntOption(argc, argv, "--cards", 20);
  test::TempDir dir;
  test::Xvfb xvfb;
  if (!bench::StartDisplay(xvfb)) return 1;
  setenv("HOME", dir.str().c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("QT_IM_MODULE");
  unsetenv("XMODIFIERS");
  std::ifstream in(fs::path(VARNOK_CARD_SAMPLES) / "1001-normal.card");
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sample.find("serial=") == std::string::npos || sample.find("outid=") == std::string::npos) {
    std::fprintf(stderr, "no sample card at %s\n", VARNOK_CARD_SAMPLES);
    return 1;
  }
  const Setup at{dir.path(), sample, xvfb.display(), xvfb.pid(), VARNOK_PROGRAM_PATH, VARNOK_TYPING_TARGET};
  const std::vector<Mix> mixes = {
      {"capitals and digits", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 21},
      {"digits only", "0123456789", 10},
      {"both cases and digits", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 21},
  };
  std::printf("The real program typing into a Qt line edit, no input method, CPU per card:\n");
  for (const Mix& mix : mixes)
    for (const bool info : {true, false}) Run(mix, info, cards, at);
  return 0;
}
