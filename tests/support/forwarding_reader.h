#pragma once
// A card reader that hands every call to another one: a test or bench
// overrides only the calls it watches or changes.
#include "platform/reader/card_reader.h"

namespace varnok::test {

class ForwardingReader : public platform::CardReader {
 public:
  explicit ForwardingReader(platform::CardReader& real) : real_(real) {}
  int SetFirstRwd(int v) override { return real_.SetFirstRwd(v); }
  int SetCompCardType(int v) override { return real_.SetCompCardType(v); }
  int SetSysWorkMode(int m, const ReaderSetup* s) override { return real_.SetSysWorkMode(m, s); }
  int Open() override { return real_.Open(); }
  int Close() override { return real_.Close(); }
  int FindCard(uint32_t* serial) override { return real_.FindCard(serial); }
  int ReadAllCustomerInfo(CardInfo* info) override { return real_.ReadAllCustomerInfo(info); }
  int Beep(int ms) override { return real_.Beep(ms); }
  int ReadEPinfo(int p, int32_t* b, int32_t* u, int32_t* v, int f) override { return real_.ReadEPinfo(p, b, u, v, f); }
  int GetSamTermId(unsigned char* t) override { return real_.GetSamTermId(t); }
  int WriteAccountInfo(int a, const char* asn, const char* t, uint32_t* tac, uint32_t* no, int f) override {
    return real_.WriteAccountInfo(a, asn, t, tac, no, f);
  }
  int WriteSubsidyInfo(int a, const char* asn, const char* t, uint32_t* tac, uint32_t* no, int f) override {
    return real_.WriteSubsidyInfo(a, asn, t, tac, no, f);
  }

 protected:
  platform::CardReader& real_;
};

}  // namespace varnok::test
