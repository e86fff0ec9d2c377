// varnok-pcsc-probe: talks to one pcscd through the real client library, in
// a process of its own. The client library reads PCSCLITE_CSOCK_NAME once
// per process, so a test that drives several private pcscds asks this
// program, started with the wanted socket in its environment.
//   varnok-pcsc-probe wait-reader READER MS    until READER is listed
//   varnok-pcsc-probe wait-card READER present|absent MS
//   varnok-pcsc-probe transmit READER HEX...   one reply (hex) a line
// Exit status 0 done, 1 time-out, 2 error (the reason on standard error).
#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/poll_until.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage() {
  std::fprintf(stderr,
               "usage: varnok-pcsc-probe wait-reader READER MS | wait-card READER present|absent MS | "
               "transmit READER HEX...\n");
  return 2;
}

int Fail(const char* what, LONG rc) {
  std::fprintf(stderr, "%s: %s (0x%08lX)\n", what, pcsc_stringify_error(rc), static_cast<unsigned long>(rc));
  return 2;
}

long MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : left;
}

bool Listed(SCARDCONTEXT ctx, const std::string& reader) {
  DWORD n = 0;
  if (SCardListReaders(ctx, nullptr, nullptr, &n) != SCARD_S_SUCCESS || n == 0) return false;
  std::vector<char> names(n);
  if (SCardListReaders(ctx, nullptr, names.data(), &n) != SCARD_S_SUCCESS) return false;
  for (const char* p = names.data(); *p; p += std::strlen(p) + 1)
    if (reader == p) return true;
  return false;
}

// pcscd may not listen yet: tried again until it answers or the deadline.
LONG Establish(SCARDCONTEXT& ctx, Clock::time_point deadline) {
  LONG rc = SCARD_E_NO_SERVICE;
  varnok::test::PollUntil(
      [&] {
        rc = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
        return rc != SCARD_E_NO_SERVICE;
      },
      static_cast<int>(MsLeft(deadline)), 10);
  return rc;
}

int WaitReader(const std::string& reader, Clock::time_point deadline) {
  SCARDCONTEXT ctx;
  const LONG rc = Establish(ctx, deadline);
  if (rc != SCARD_S_SUCCESS) return Fail("SCardEstablishContext", rc);
  SCARD_READERSTATE pnp{};
  pnp.szReader = "\\\\?PnP?\\Notification";
  pnp.dwCurrentState = SCARD_STATE_UNAWARE;
  for (;;) {
    if (Listed(ctx, reader)) return 0;
    const long left = MsLeft(deadline);
    if (left == 0) break;
    const LONG r = SCardGetStatusChange(ctx, static_cast<DWORD>(left), &pnp, 1);
    if (r == SCARD_E_TIMEOUT) break;
    if (r != SCARD_S_SUCCESS) return Fail("SCardGetStatusChange", r);
    pnp.dwCurrentState = pnp.dwEventState;
  }
  std::fprintf(stderr, "reader \"%s\" not listed in time\n", reader.c_str());
  return 1;
}

int WaitCard(const std::string& reader, bool present, Clock::time_point deadline) {
  SCARDCONTEXT ctx;
  const LONG rc = Establish(ctx, deadline);
  if (rc != SCARD_S_SUCCESS) return Fail("SCardEstablishContext", rc);
  SCARD_READERSTATE rs{};
  rs.szReader = reader.c_str();
  rs.dwCurrentState = SCARD_STATE_UNAWARE;
  for (;;) {
    const LONG r = SCardGetStatusChange(ctx, static_cast<DWORD>(MsLeft(deadline)), &rs, 1);
    if (r == SCARD_E_TIMEOUT) break;
    if (r != SCARD_S_SUCCESS) return Fail("SCardGetStatusChange", r);
    rs.dwCurrentState = rs.dwEventState & ~SCARD_STATE_CHANGED;
    const bool there = (rs.dwEventState & SCARD_STATE_PRESENT) != 0;
    if (there == present) return 0;
    if (MsLeft(deadline) == 0) break;
  }
  std::fprintf(stderr, "no card %s on \"%s\" in time\n", present ? "put" : "taken off", reader.c_str());
  return 1;
}

bool ParseHex(const std::string& s, std::vector<BYTE>& out) {
  out.clear();
  if (s.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    const std::string two = s.substr(i, 2);
    const long v = std::strtol(two.c_str(), &end, 16);
    if (*end != '\0' || two.find_first_of("+- ") != std::string::npos) return false;
    out.push_back(static_cast<BYTE>(v));
  }
  return true;
}

int Transmit(const std::string& reader, int argc, char** argv) {
  SCARDCONTEXT ctx;
  LONG rc = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
  if (rc != SCARD_S_SUCCESS) return Fail("SCardEstablishContext", rc);
  SCARDHANDLE card;
  DWORD protocol = 0;
  rc = SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
  if (rc != SCARD_S_SUCCESS) return Fail("SCardConnect", rc);
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  for (int i = 0; i < argc; ++i) {
    std::vector<BYTE> apdu;
    if (!ParseHex(argv[i], apdu) || apdu.empty()) {
      std::fprintf(stderr, "not a command in hex: %s\n", argv[i]);
      return 2;
    }
    BYTE reply[MAX_BUFFER_SIZE_EXTENDED];
    DWORD n = sizeof reply;
    rc = SCardTransmit(card, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, reply, &n);
    if (rc != SCARD_S_SUCCESS) return Fail("SCardTransmit", rc);
    for (DWORD k = 0; k < n; ++k) std::printf("%02X", reply[k]);
    std::printf("\n");
    std::fflush(stdout);
  }
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(ctx);
  return 0;
}

bool ParseMs(const char* s, long& ms) {
  char* end = nullptr;
  ms = std::strtol(s, &end, 10);
  return *s != '\0' && *end == '\0' && ms >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1], reader = argv[2];
  long ms = 0;
  if (what == "wait-reader" && argc == 4 && ParseMs(argv[3], ms))
    return WaitReader(reader, Clock::now() + std::chrono::milliseconds(ms));
  if (what == "wait-card" && argc == 5 && ParseMs(argv[4], ms) &&
      (std::strcmp(argv[3], "present") == 0 || std::strcmp(argv[3], "absent") == 0))
    return WaitCard(reader, std::strcmp(argv[3], "present") == 0, Clock::now() + std::chrono::milliseconds(ms));
  if (what == "transmit" && argc >= 4) return Transmit(reader, argc - 3, argv + 3);
  return Usage();
}
