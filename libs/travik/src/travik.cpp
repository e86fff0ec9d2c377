// The reader library behind travik.h: the exported functions, dispatching to
// the reader backend that RWD_Open chose by the hand-set key Reader of
// section SysMode (empty or "virtual": the virtual reader of
// virtual_reader.cpp; "pcsc" or a reader name: the PC/SC reader of
// pcsc_backend.cpp).
//
// The library keeps, per process: the set-up last given to SetSysWorkMode and
// the backend in use; each backend keeps whether its reader is open and the
// card FindCard last reported. Every call is serialised by one lock.
//
// Result codes: card/results.h (travik.h lists them for callers).
#include "travik.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "backend.h"
#include "card/reader_location.h"
#include "card/results.h"
#include "pcsc_backend.h"
#include "virtual_reader.h"

namespace travik {

namespace {

std::mutex g_mutex;
LibrarySetup g_setup;
VirtualReader g_virtual(g_setup);
std::unique_ptr<PcscBackend> g_pcsc;  // made when a PC/SC reader is first chosen
Backend* g_backend = &g_virtual;

}  // namespace
}  // namespace travik

using namespace travik;

extern "C" {

int32_t SetFirstRwd(int32_t firstRwd) {
  std::lock_guard lock(g_mutex);
  g_setup.firstRwd = firstRwd;
  return kOk;
}

int32_t SetCompCardType(int32_t compType) {
  std::lock_guard lock(g_mutex);
  g_setup.compType = compType;
  return kOk;
}

int32_t SetSysWorkMode(int32_t /*mode*/, const ReaderSetup* setup) {
  if (!setup) return kBadArgument;
  std::lock_guard lock(g_mutex);
  g_setup.setup = *setup;
  // Keep copies of the texts: the caller's buffers may change or go.
  g_setup.cardKey = setup->CardKey ? std::string(setup->CardKey, strnlen(setup->CardKey, 64)) : std::string();
  g_setup.setup.CardKey = nullptr;
  g_setup.setup.SetupCode = nullptr;
  g_setup.haveSetup = true;
  return kOk;
}

int32_t RWD_Open(void) {
  std::lock_guard lock(g_mutex);
  g_backend->Close();
  const std::optional<pcsc::ReaderChoice> choice =
      pcsc::ReaderChoiceFromSetting(SettingsValue("SysMode", "Reader"), ReaderIndexFromSettings());
  if (!choice) {
    g_backend = &g_virtual;
  } else {
    if (!g_pcsc) g_pcsc = std::make_unique<PcscBackend>(g_setup);
    g_pcsc->Choose(*choice);
    g_backend = g_pcsc.get();
  }
  return g_backend->Open();
}

int32_t RWD_Close(void) {
  std::lock_guard lock(g_mutex);
  g_backend->Close();
  return kOk;
}

int32_t FindCard(uint32_t* serial) {
  if (!serial) return -1;
  std::lock_guard lock(g_mutex);
  return g_backend->FindCard(serial);
}

int32_t ReadAllCustomerInfo(CardInfo* info) {
  if (!info) return kBadArgument;
  std::lock_guard lock(g_mutex);
  return g_backend->ReadAllCustomerInfo(info);
}

int32_t ReadEPinfo(int32_t purse, int32_t* balance, int32_t* useCount, int32_t* value, int32_t /*flag*/) {
  if ((purse != 1 && purse != 2) || !balance || !useCount) return kBadArgument;
  std::lock_guard lock(g_mutex);
  return g_backend->ReadEPinfo(purse, balance, useCount, value);
}

int32_t GetSamTermId(unsigned char* termId) {
  if (!termId) return kBadArgument;
  std::lock_guard lock(g_mutex);
  std::memset(termId, 0, 8);
  return g_backend->GetSamTermId(termId);
}

int32_t WriteAccountInfo(int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                         uint32_t* samTradeNo, int32_t /*flag*/) {
  std::lock_guard lock(g_mutex);
  return g_backend->Debit(1, amount, cardAsn, timeText, tac, samTradeNo);
}

int32_t WriteSubsidyInfo(int32_t amount, const char* cardAsn, const char* timeText, uint32_t* tac,
                         uint32_t* samTradeNo, int32_t /*flag*/) {
  std::lock_guard lock(g_mutex);
  return g_backend->Debit(2, amount, cardAsn, timeText, tac, samTradeNo);
}

int32_t RWD_Beep(int32_t ms) {
  std::lock_guard lock(g_mutex);
  return g_backend->Beep(ms);
}

}  // extern "C"
