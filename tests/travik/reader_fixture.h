#pragma once
// A private world for one test: settings folder, reader base folder, reader 0
// plugged in, the library set up for system 0 and the built-in card key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"
#include "support/gbk.h"
#include "support/reader_setup.h"
#include "support/temp_dir.h"
#include "travik.h"

namespace varnok::test {

inline std::string Utf8(const std::string& gbk) {
  std::string out;
  EXPECT_TRUE(platform::FromCodePage(gbk, out));
  return out;
}

// A card record with its slots pointed at a text area, zero-filled, as the
// worker prepares it.
struct CardBuffers {
  CardInfo info{};
  CardTextArea text{};
  CardBuffers() {
    info.CardAsn = text.CardAsn;
    info.Text80 = text.Text80;
    info.Text84 = text.Text84;
    info.Text88 = text.Text88;
    info.Text92 = text.Text92;
    info.Text96 = text.Text96;
    info.Text108 = text.Text108;
    info.Text124 = text.Text124;
    info.Name = text.Name;
    info.OutId = text.OutId;
    info.IdCardNo = text.IdCardNo;
    info.Barcode = text.Barcode;
    info.Text148 = text.Text148;
    info.Text152 = text.Text152;
    info.Text156 = text.Text156;
    info.Text160 = text.Text160;
    info.Text164 = text.Text164;
    info.Text168 = text.Text168;
    info.FailureText = text.FailureText;
  }
  std::string Failure() const { return Utf8(std::string(text.FailureText, strnlen(text.FailureText, 128))); }
};

class ReaderWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(system_);
    std::filesystem::create_directories(Reader(0));
    setenv("VARNOK_SYSTEM_DIR", system_.c_str(), 1);
    setenv("VARNOK_READER_DIR", (tmp_ / "readers").c_str(), 1);
    Setup(0, config::kBuiltInCardKey);
  }

  void TearDown() override { RWD_Close(); }

  std::filesystem::path Reader(int n) const { return tmp_ / "readers" / std::to_string(n); }
  std::filesystem::path CardFile(int n = 0) const { return Reader(n) / "card"; }
  void PutCard(const std::string& text, int n = 0) const { WriteFile(CardFile(n), text); }
  std::string CardText(int n = 0) const { return ReadFile(CardFile(n)); }

  void Setup(int32_t sysId, const std::string& key) {
    key_ = key;
    const ReaderSetup s = DefaultReaderSetup(key_.c_str(), sysId);
    SetSysWorkMode(1, &s);
  }

  // Opens reader 0 and finds the card; the card type, or what FindCard gave.
  int32_t OpenAndFind(uint32_t* serial = nullptr) {
    EXPECT_EQ(RWD_Open(), 0);
    uint32_t s = 0;
    const int32_t type = FindCard(&s);
    if (serial) *serial = s;
    return type;
  }

  TempDir tmp_;
  std::string system_ = (tmp_ / "sys").string();
  std::string key_;
};

}  // namespace varnok::test
