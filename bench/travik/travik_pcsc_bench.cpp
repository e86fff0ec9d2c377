// travik_pcsc_bench [--runs N]: the reader library's calls on a PC/SC reader,
// through a private pcscd with the virtual reader driver and the virtual
// MIFARE Classic card (issued by varnok-card). Prints medians and 90th
// percentiles beside the targets:
//   placed -> found    the card inserted until FindCard first gives 1, polled
//                      every 5 ms (pcscd's own 400 ms polling included), and
//                      that FindCard call alone (connect and UID)
//   find (card left)   FindCard on a card that stays on the reader
//   record read        ReadAllCustomerInfo (what the scan worker reads)
//   full read          FindCard, ReadAllCustomerInfo, ReadEPinfo x2 (what
//                      the deduction dialog reads)
//   debit              WriteAccountInfo of 1 fen (write and read-back, the
//                      trade counter file)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "platform/reader/card_reader.h"
#include "support/pcsc_rig.h"
#include "support/temp_dir.h"
#include "travik.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> ms, const char* target) {
  const varnok::bench::Figures f = varnok::bench::Summarise(std::move(ms));
  std::printf("%-40s median %8.2f ms   p90 %8.2f ms   (%s)\n", what, f.median, f.p90, target);
}

// A card record with its slots pointed at a text area, as the worker
// prepares it.
struct Buffers {
  CardInfo info;
  CardTextArea text;
  Buffers() { varnok::platform::PrepareCardInfo(info, text); }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: travik_pcsc_bench [--runs N]\n");
      return 2;
    }
  }
  varnok::test::TempDir dir;
  ::setenv("VARNOK_SYSTEM_DIR", dir.str().c_str(), 1);
  varnok::test::PcscRig rig;
  if (!rig.Start() || !rig.Export() || !rig.NewCard(0x1A2B3C4D) || !rig.Insert() || !rig.WaitForCard(true)) {
    std::fprintf(stderr, "cannot start the PC/SC rig: %s\n", rig.error().c_str());
    return 1;
  }
  std::ofstream(dir / "ZaviVU.Ini", std::ios::binary) << "[SysMode]\r\nReader=" << rig.ReaderName() << "\r\n";
  const std::string issue = std::string(VARNOK_CARD_TOOL) + " put --pcsc --from " CARD_SAMPLES_DIR
                            "/1001-normal.card --account 2000000000 > /dev/null";
  if (std::system(issue.c_str()) != 0) {
    std::fprintf(stderr, "cannot issue the card\n");
    return 1;
  }
  ReaderSetup setup{};
  setup.Addr0 = 0;
  setup.Addr1 = 1;
  setup.Addr2 = 2;
  setup.CardMode = 2;
  setup.CardKey = "FFFFFFFFFFFF";
  setup.SetupCode = "123456";
  SetSysWorkMode(1, &setup);
  if (RWD_Open() != 0) {
    std::fprintf(stderr, "cannot open the reader\n");
    return 1;
  }
  uint32_t serial = 0;
  Buffers b;

  std::srand(12345);
  std::vector<double> placed, firstFind;
  const int placements = std::min(runs, 30);
  for (int i = 0; i < placements; ++i) {
    rig.Remove();
    rig.WaitForCard(false);
    while (FindCard(&serial) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Put on at a random moment of pcscd's polling cycle, as a hand does.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 400));
    rig.Insert();
    const auto start = Clock::now();
    for (;;) {
      const auto call = Clock::now();
      const int32_t found = FindCard(&serial);
      if (found > 0) {
        firstFind.push_back(Ms(Clock::now() - call));
        break;
      }
      if (Clock::now() - start > std::chrono::seconds(5)) {
        std::fprintf(stderr, "the card was not found\n");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    placed.push_back(Ms(Clock::now() - start));
  }

  std::vector<double> find, record, full, debit;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    if (FindCard(&serial) != 1) return 1;
    find.push_back(Ms(Clock::now() - t));
    t = Clock::now();
    if (ReadAllCustomerInfo(&b.info) != 0) return 1;
    record.push_back(Ms(Clock::now() - t));
    t = Clock::now();
    int32_t balance = 0, count = 0, value = 0;
    if (FindCard(&serial) != 1 || ReadAllCustomerInfo(&b.info) != 0 || ReadEPinfo(1, &balance, &count, &value, 1) != 0 ||
        ReadEPinfo(2, &balance, &count, &value, 1) != 0)
      return 1;
    full.push_back(Ms(Clock::now() - t));
    if (count >= 65000) continue;
    uint32_t tac = 0, trade = 0;
    t = Clock::now();
    if (WriteAccountInfo(1, b.text.CardAsn, "2026-12-22 10:00:00", &tac, &trade, 0) != 0) return 1;
    debit.push_back(Ms(Clock::now() - t));
  }
  std::printf("PC/SC reader through pcscd, %d runs (%d placements)\n", runs, placements);
  Print("placed -> found (pcscd polls every 400 ms)", placed, "pcscd's polling: 2..400 ms");
  Print("  the FindCard that found it", firstFind, "target < 20 ms");
  Print("find, card left on", find, "target < 5 ms");
  Print("record read (ReadAllCustomerInfo)", record, "target < 50 ms");
  Print("full read (find, record, two purses)", full, "target < 100 ms");
  Print("debit (write, read-back, trade counter)", debit, "target < 100 ms; any call < 800 ms");
  RWD_Close();
  return 0;
}
