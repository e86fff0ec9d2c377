#include "pcsc/pcsc_transport.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "card/results.h"

namespace travik::pcsc {

struct PcscTransport::State {
  // Touched by jobs on the worker only, one at a time.
  SCARDCONTEXT context = 0;
  bool haveContext = false;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // Shared with the caller.
  mutable std::mutex m;
  ReaderChoice choice;
  std::string reader;
  std::atomic<bool> connected{false};
  std::atomic<bool> dropAll{false};  // set by Close and after a stuck call

  void DropCard(bool reset = false) {
    if (connected.exchange(false)) SCardDisconnect(card, reset ? SCARD_RESET_CARD : SCARD_LEAVE_CARD);
    card = 0;
  }
  void DropContext() {
    DropCard();
    if (haveContext) SCardReleaseContext(context);
    haveContext = false;
    context = 0;
  }
};

namespace {

std::string PcscText(const char* what, LONG rv) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: %s (0x%08lX)", what, pcsc_stringify_error(rv), static_cast<unsigned long>(rv));
  return buf;
}

// The link an error status stands for, dropping what it made useless.
Link Classify(PcscTransport::State& st, LONG rv) {
  switch (rv) {
    case SCARD_E_NO_SMARTCARD:
      st.DropCard();
      return Link::NoCard;
    case SCARD_W_REMOVED_CARD:
    case SCARD_W_RESET_CARD:
      st.DropCard();
      return Link::Gone;
    case SCARD_E_NO_SERVICE:
    case SCARD_E_SERVICE_STOPPED:
    case SCARD_E_INVALID_HANDLE:
    case SCARD_E_UNKNOWN_READER:
    case SCARD_E_READER_UNAVAILABLE:
    case SCARD_E_NO_READERS_AVAILABLE:
      st.DropContext();
      return Link::NoReader;
    default:
      // Anything else leaves the card connection in doubt: connect afresh.
      st.DropCard();
      return Link::Failed;
  }
}

// The names of pcscd's readers; on the worker, with a context.
LONG ListReaders(PcscTransport::State& st, std::vector<std::string>& readers) {
  DWORD len = 0;
  LONG rv = SCardListReaders(st.context, nullptr, nullptr, &len);
  std::vector<char> names(len ? len : 1, '\0');
  if (rv == SCARD_S_SUCCESS) rv = SCardListReaders(st.context, nullptr, names.data(), &len);
  if (rv != SCARD_S_SUCCESS) return rv;
  for (std::size_t i = 0; i < names.size() && names[i] != '\0';) {
    readers.emplace_back(&names[i]);
    i += readers.back().size() + 1;
  }
  return rv;
}

// Reaches pcscd and picks the reader; on the worker.
Outcome EnsureReader(PcscTransport::State& st) {
  Outcome o;
  if (st.dropAll.exchange(false)) st.DropContext();
  if (st.haveContext && SCardIsValidContext(st.context) != SCARD_S_SUCCESS) st.DropContext();
  if (st.haveContext) return o;
  LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &st.context);
  if (rv != SCARD_S_SUCCESS) {
    o.link = Link::NoReader;
    o.why = PcscText("读卡服务不可用", rv);
    return o;
  }
  st.haveContext = true;
  std::vector<std::string> readers;
  if (rv = ListReaders(st, readers); rv != SCARD_S_SUCCESS) {
    o.link = Link::NoReader;
    o.why = rv == SCARD_E_NO_READERS_AVAILABLE ? std::string("没有读卡器") : PcscText("读卡器列表不可用", rv);
    st.DropContext();
    return o;
  }
  ReaderChoice choice;
  {
    std::lock_guard lock(st.m);
    choice = st.choice;
  }
  const std::string chosen = PickReader(readers, choice);
  if (chosen.empty()) {
    o.link = Link::NoReader;
    o.why = NoSuchReaderText(choice);
    st.DropContext();
    return o;
  }
  std::lock_guard lock(st.m);
  st.reader = chosen;
  return o;
}

struct Plain {
  Outcome outcome;
};
struct WithBytes {
  Outcome outcome;
  Bytes bytes;
};

// Connects to the card on the chosen reader and reads its answer to reset;
// on the worker.
WithBytes ConnectCard(PcscTransport::State& st) {
  WithBytes out;
  out.outcome = EnsureReader(st);
  if (!out.outcome.ok()) return out;
  st.DropCard();
  std::string reader;
  {
    std::lock_guard lock(st.m);
    reader = st.reader;
  }
  LONG rv = SCardConnect(st.context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                         &st.card, &st.protocol);
  if (rv != SCARD_S_SUCCESS) {
    out.outcome.link = Classify(st, rv);
    out.outcome.why = out.outcome.link == Link::NoCard ? std::string(kWhyNoCard) : PcscText("连接卡片失败", rv);
    return out;
  }
  st.connected = true;
  char name[512];
  DWORD nameLen = sizeof name, state = 0, protocol = 0;
  BYTE atrBytes[MAX_ATR_SIZE];
  DWORD atrLen = sizeof atrBytes;
  rv = SCardStatus(st.card, name, &nameLen, &state, &protocol, atrBytes, &atrLen);
  if (rv != SCARD_S_SUCCESS) {
    out.outcome.link = Classify(st, rv);
    out.outcome.why = PcscText("读取卡片状态失败", rv);
    return out;
  }
  out.bytes.assign(atrBytes, atrBytes + atrLen);
  return out;
}

// One command to the connected card; on the worker.
WithBytes TransmitToCard(PcscTransport::State& st, const Bytes& apdu) {
  WithBytes out;
  if (st.dropAll.exchange(false)) st.DropContext();
  if (!st.connected) {
    out.outcome.link = Link::Gone;
    out.outcome.why = "卡片未连接";
    return out;
  }
  const SCARD_IO_REQUEST* pci = st.protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  BYTE buf[MAX_BUFFER_SIZE];
  DWORD len = sizeof buf;
  const LONG rv = SCardTransmit(st.card, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, buf, &len);
  if (rv != SCARD_S_SUCCESS) {
    out.outcome.link = Classify(st, rv);
    // Removed or reset before the command went out; anything else may have
    // reached the card.
    out.outcome.sent = !(rv == SCARD_W_REMOVED_CARD || rv == SCARD_W_RESET_CARD || rv == SCARD_E_NO_SMARTCARD ||
                         rv == SCARD_E_INVALID_HANDLE || rv == SCARD_E_NO_SERVICE);
    out.outcome.why = PcscText("读卡器通讯失败", rv);
    return out;
  }
  out.outcome.sent = true;
  if (len < 2) {
    // A card torn away mid-command: success with no status word.
    st.DropCard();
    out.outcome.link = Link::Failed;
    out.outcome.why = "卡片应答过短";
    return out;
  }
  out.bytes.assign(buf, buf + len);
  return out;
}

}  // namespace

PcscTransport::PcscTransport() : st_(std::make_shared<State>()) {}

PcscTransport::~PcscTransport() {
  // Drop the connection when the worker is free; a stuck call keeps the state
  // alive and the process ends without it.
  if (!worker_.Busy()) {
    auto st = st_;
    worker_.Call([st] { st->DropContext(); }, Clock::now() + std::chrono::milliseconds(200));
  }
}

template <class Result, class Job>
Result PcscTransport::Run(Deadline deadline, Job job) {
  auto box = std::make_shared<Result>();
  auto st = st_;
  if (worker_.TakeRecovered()) st_->dropAll = true;
  const DeadlineWorker::Run run = worker_.Call([box, st, job] { *box = job(*st); }, deadline);
  if (run == DeadlineWorker::Run::Done) return *box;
  Result r;
  r.outcome.link = run == DeadlineWorker::Run::Busy ? Link::Busy : Link::Timeout;
  r.outcome.why = kWhyNoAnswer;
  r.outcome.sent = run == DeadlineWorker::Run::TimedOut;
  if (run == DeadlineWorker::Run::TimedOut) st_->dropAll = true;  // when it returns, start afresh
  return r;
}


void PcscTransport::Choose(const ReaderChoice& choice) {
  std::lock_guard lock(st_->m);
  st_->choice = choice;
  st_->reader.clear();
  st_->dropAll = true;  // the next call starts afresh with this reader
}

std::string PcscTransport::ReaderName() const {
  std::lock_guard lock(st_->m);
  return st_->reader;
}

Outcome PcscTransport::Open(Deadline deadline) {
  return Run<Plain>(deadline, [](State& st) { return Plain{EnsureReader(st)}; }).outcome;
}

void PcscTransport::Close() {
  st_->dropAll = true;
  if (worker_.Busy()) return;  // dropped by the next call after the stuck one
  Run<Plain>(Clock::now() + std::chrono::milliseconds(200), [](State& st) {
    if (st.dropAll.exchange(false)) st.DropContext();
    return Plain{};
  });
}

Outcome PcscTransport::Connect(Bytes& atr, Deadline deadline) {
  WithBytes r = Run<WithBytes>(deadline, ConnectCard);
  if (r.outcome.ok()) atr = std::move(r.bytes);
  return r.outcome;
}

bool PcscTransport::Connected() const { return st_->connected && !st_->dropAll; }

void PcscTransport::Disconnect(bool reset) {
  if (!st_->connected) return;
  if (worker_.Busy()) {
    st_->dropAll = true;
    return;
  }
  Run<Plain>(Clock::now() + std::chrono::milliseconds(200), [reset](State& st) {
    st.DropCard(reset);
    return Plain{};
  });
}

Outcome PcscTransport::Transmit(const Bytes& apdu, Bytes& reply, Deadline deadline) {
  WithBytes r = Run<WithBytes>(deadline, [apdu](State& st) { return TransmitToCard(st, apdu); });
  if (r.outcome.ok()) reply = std::move(r.bytes);
  return r.outcome;
}

}  // namespace travik::pcsc
