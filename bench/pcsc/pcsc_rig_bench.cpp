// pcsc_rig_bench [--rounds N]
//
// The PC/SC test rig through the real client library (a private pcscd, the
// virtual reader driver, the virtual card). Prints medians and 90th
// percentiles beside their targets:
//   1. starting a rig (until its reader is listed) and stopping it;
//   2. a card put on the reader at a random moment -> SCardGetStatusChange
//      reports it, and taken off -> reported gone (pcscd looks every 400 ms);
//   3. one SCardTransmit round trip (get UID; read binary);
//   4. a whole 1K card read: 16 authentications and 64 block reads.
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/pcsc_rig.h"

using Clock = std::chrono::steady_clock;
using varnok::test::PcscRig;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> v, double target, const char* targetText) {
  if (v.empty()) {
    std::printf("%-52s no samples\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  const double median = v[v.size() / 2], p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
  std::printf("%-52s median %8.3f ms  p90 %8.3f ms  (n=%zu)  target %s%s\n", what, median, p90, v.size(), targetText,
              target > 0 && p90 > target ? "  OVER" : "");
}

bool SeenPresent(SCARDCONTEXT ctx, const std::string& reader, bool present) {
  SCARD_READERSTATE rs{};
  rs.szReader = reader.c_str();
  rs.dwCurrentState = SCARD_STATE_UNAWARE;
  for (int i = 0; i < 100; ++i) {
    if (SCardGetStatusChange(ctx, 5000, &rs, 1) != SCARD_S_SUCCESS) return false;
    if (((rs.dwEventState & SCARD_STATE_PRESENT) != 0) == present) return true;
    rs.dwCurrentState = rs.dwEventState;
  }
  return false;
}

bool Send(SCARDHANDLE card, const std::vector<BYTE>& apdu, std::size_t wantLength) {
  BYTE reply[64];
  DWORD n = sizeof reply;
  return SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, reply, &n) ==
             SCARD_S_SUCCESS &&
         n == wantLength && reply[n - 2] == 0x90;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));

  std::vector<double> starts, stops;
  for (int i = 0; i < 10; ++i) {
    PcscRig rig;
    const auto t0 = Clock::now();
    if (!rig.Start()) {
      std::fprintf(stderr, "pcsc_rig_bench: %s\n", rig.error().c_str());
      return 1;
    }
    const auto t1 = Clock::now();
    rig.Stop();
    starts.push_back(Ms(t1 - t0));
    stops.push_back(Ms(Clock::now() - t1));
  }

  PcscRig rig;
  if (!rig.Start() || !rig.Export() || !rig.NewCard(0x0A0B0C0D)) {
    std::fprintf(stderr, "pcsc_rig_bench: %s\n", rig.error().c_str());
    return 1;
  }
  SCARDCONTEXT ctx;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS) return 1;
  const std::string reader = rig.ReaderName();
  std::vector<double> inserted, removed;
  // At a random moment of pcscd's 400 ms polling pass, not in step with it.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> phase(0, 399);
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
    auto t0 = Clock::now();
    if (!rig.Insert() || !SeenPresent(ctx, reader, true)) return 1;
    inserted.push_back(Ms(Clock::now() - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
    t0 = Clock::now();
    if (!rig.Remove() || !SeenPresent(ctx, reader, false)) return 1;
    removed.push_back(Ms(Clock::now() - t0));
  }

  if (!rig.Insert() || !SeenPresent(ctx, reader, true)) return 1;
  SCARDHANDLE card;
  DWORD protocol;
  if (SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol) != SCARD_S_SUCCESS)
    return 1;
  const std::vector<BYTE> getUid = {0xFF, 0xCA, 0x00, 0x00, 0x00};
  const std::vector<BYTE> loadKey = {0xFF, 0x82, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (!Send(card, loadKey, 2)) return 1;
  std::vector<double> uid, read, whole;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Clock::now();
    if (!Send(card, getUid, 6)) return 1;
    uid.push_back(Ms(Clock::now() - t0));
  }
  if (!Send(card, {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x00}, 2)) return 1;
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Clock::now();
    if (!Send(card, {0xFF, 0xB0, 0x00, 0x04, 0x10}, 18)) return 1;
    read.push_back(Ms(Clock::now() - t0));
  }
  for (int i = 0; i < 50; ++i) {
    const auto t0 = Clock::now();
    for (BYTE sector = 0; sector < 16; ++sector) {
      const BYTE first = static_cast<BYTE>(sector * 4);
      if (!Send(card, {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, first, 0x60, 0x00}, 2)) return 1;
      for (BYTE b = first; b < first + 4; ++b)
        if (!Send(card, {0xFF, 0xB0, 0x00, b, 0x10}, 18)) return 1;
    }
    whole.push_back(Ms(Clock::now() - t0));
  }
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(ctx);

  std::printf("PC/SC rig (private pcscd, virtual reader driver, virtual card)\n");
  Print("rig start (until the reader is listed)", starts, 1000, "<= 1000 ms");
  Print("rig stop (until its processes are gone)", stops, 200, "<= 200 ms");
  Print("card put on -> status change reports it", inserted, 410, "<= 410 ms (pcscd's 400 ms poll)");
  Print("card taken off -> status change reports it", removed, 410, "<= 410 ms (pcscd's 400 ms poll)");
  Print("SCardTransmit get UID", uid, 0.5, "<= 0.5 ms");
  Print("SCardTransmit read binary", read, 0.5, "<= 0.5 ms");
  Print("whole 1K card read (16 authenticate + 64 read binary)", whole, 40, "<= 40 ms (80 x 0.5 ms)");
  return 0;
}
