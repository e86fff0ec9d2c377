// The card commands of ClassicReader: one APDU, authentication, reading and
// writing a block, and what a failed link means for the caller.
#include <cstdio>

#include "card/results.h"
#include "pcsc/classic_commands.h"

namespace travik::pcsc {
namespace {

// A command of a header and its data.
template <class Data>
Bytes Command(std::initializer_list<uint8_t> header, const Data& data) {
  Bytes apdu;
  apdu.reserve(header.size() + data.size());
  apdu.insert(apdu.end(), header.begin(), header.end());
  apdu.insert(apdu.end(), data.begin(), data.end());
  return apdu;
}

}  // namespace

std::string SwText(const char* what, uint16_t sw) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s(状态字 %04X)", what, sw);
  return buf;
}

int32_t ClassicReader::LinkFailure(Op& op, const Outcome& o) {
  switch (o.link) {
    case Link::Ok:
      return kOk;
    case Link::NoCard:
    case Link::Gone:
      op.why = kWhyCardGone;
      return kNoCard;
    case Link::Timeout:
    case Link::Busy:
      op.why = kWhyNoAnswer;
      return kNotOpen;
    case Link::NoReader:
      op.why = o.why.empty() ? std::string("读卡器已断开") : o.why;
      return kNotOpen;
    case Link::Failed:
      break;
  }
  op.why = o.why.empty() ? std::string(kWhyReadFailed) : o.why;
  return kIoError;
}

// One command: its data without the status word in `data`. A status word
// other than 90 00 is an error unless the caller takes it (`sw`).
int32_t ClassicReader::Apdu(Op& op, const Bytes& apdu, Bytes& data, uint16_t* sw) {
  Bytes reply;
  const Outcome o = t_.Transmit(apdu, reply, op.deadline);
  if (!o.ok()) return LinkFailure(op, o);
  if (reply.size() < 2) {  // the transport should have said so; never trust it
    op.why = "卡片应答过短";
    return kIoError;
  }
  const uint16_t status = StatusWord(reply);
  data.assign(reply.begin(), reply.end() - 2);
  if (sw) {
    *sw = status;
    return kOk;
  }
  if (status != kSwOk) {
    op.why = SwText(kWhyReadFailed, status);
    return kIoError;
  }
  return kOk;
}

int32_t ClassicReader::Authenticate(Op& op, int sector, const Key6& key, uint16_t* swOut) {
  const Bytes load = Command({0xFF, 0x82, 0x00, 0x00, 0x06}, key);
  Bytes data;
  if (const int32_t rc = Apdu(op, load, data); rc != kOk) return rc;
  const int block = sector * 4;
  const Bytes auth = {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, static_cast<uint8_t>(block >> 8),
                      static_cast<uint8_t>(block), 0x60, 0x00};
  uint16_t sw = 0;
  if (const int32_t rc = Apdu(op, auth, data, &sw); rc != kOk) return rc;
  if (swOut) *swOut = sw;
  if (sw == kSwAuthFailed) {
    // A card halts after a failed authentication: the next use selects it
    // again.
    t_.Disconnect(true);
    op.why = kWhyWrongKey;
    return kWrongSetup;
  }
  if (sw != kSwOk) {
    op.why = SwText("认证失败", sw);
    return kIoError;
  }
  return kOk;
}

int32_t ClassicReader::ReadBlock(Op& op, int block, Bytes& out) {
  const Bytes apdu = {0xFF, 0xB0, 0x00, static_cast<uint8_t>(block), 0x10};
  if (const int32_t rc = Apdu(op, apdu, out); rc != kOk) return rc;
  if (out.size() != kBlockSize) {
    op.why = "读卡失败(数据长度错)";
    return kIoError;
  }
  return kOk;
}

Bytes ClassicReader::WriteBlockApdu(int block, const Bytes& data) {
  return Command({0xFF, 0xD6, 0x00, static_cast<uint8_t>(block), 0x10}, data);
}

int32_t ClassicReader::WriteBlock(Op& op, int block, const Bytes& data) {
  Bytes reply;
  return Apdu(op, WriteBlockApdu(block, data), reply);
}

}  // namespace travik::pcsc
