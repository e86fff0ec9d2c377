#pragma once
// The real reader, with the moments of every FindCard kept: a bench tells
// from them which polling pass found a card and what sleeps were due.
#include <chrono>
#include <mutex>
#include <vector>

#include "scan/card_reader.h"

namespace varnok::bench {

class TimingReader : public scan::CardReader {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimingReader(scan::CardReader& real) : real_(real) {}
  struct Find {
    Clock::time_point start, end;
    int result;
  };
  std::vector<Find> Finds() const {
    std::lock_guard lock(mutex_);
    return finds_;
  }

  int SetFirstRwd(int v) override { return real_.SetFirstRwd(v); }
  int SetCompCardType(int v) override { return real_.SetCompCardType(v); }
  int SetSysWorkMode(int m, const ReaderSetup* s) override { return real_.SetSysWorkMode(m, s); }
  int Open() override { return real_.Open(); }
  int Close() override { return real_.Close(); }
  int FindCard(uint32_t* serial) override {
    const auto start = Clock::now();
    const int r = real_.FindCard(serial);
    const auto end = Clock::now();
    std::lock_guard lock(mutex_);
    finds_.push_back({start, end, r});
    return r;
  }
  int ReadAllCustomerInfo(CardInfo* info) override { return real_.ReadAllCustomerInfo(info); }
  int Beep(int ms) override { return real_.Beep(ms); }
  int ReadEPinfo(int p, int32_t* b, int32_t* u, int32_t* v, int f) override { return real_.ReadEPinfo(p, b, u, v, f); }
  int GetSamTermId(unsigned char* t) override { return real_.GetSamTermId(t); }
  int WriteAccountInfo(int a, const char* c, const char* t, uint32_t* tac, uint32_t* s, int f) override {
    return real_.WriteAccountInfo(a, c, t, tac, s, f);
  }
  int WriteSubsidyInfo(int a, const char* c, const char* t, uint32_t* tac, uint32_t* s, int f) override {
    return real_.WriteSubsidyInfo(a, c, t, tac, s, f);
  }

 private:
  scan::CardReader& real_;
  mutable std::mutex mutex_;
  std::vector<Find> finds_;
};

}  // namespace varnok::bench
