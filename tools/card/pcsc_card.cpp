#include "pcsc_card.h"

#include <cstdio>
#include <iostream>

#include "card/card_file.h"
#include "card/whole_file.h"
#include "card/reader_location.h"
#include "config/settings.h"
#include "pcsc/classic_reader.h"
#include "pcsc/pcsc_transport.h"
#include "platform/codepage.h"

namespace varnok::card {
namespace {

namespace pcsc = travik::pcsc;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
  std::cerr << "varnok-card: " << message << "\n";
  return kExitFailed;
}

int Usage(const std::string& message) {
  std::cerr << "varnok-card: " << message << "\n(see varnok-card help)\n";
  return kExitUsage;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whether a card file has a line for `key` (so that it overrides the
// settings).
bool FileHasField(const std::string& bytes, const std::string& key) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    while (!k.empty() && (k.front() == ' ' || k.front() == '\t' || k.front() == '\xEF' || k.front() == '\xBB' ||
                          k.front() == '\xBF'))
      k.erase(k.begin());
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    if (!k.empty() && k.front() == '#') continue;
    if (Lower(k) == key) return true;
  }
  return false;
}

std::string CodePageOrSame(const std::string& utf8) {
  std::string bytes;
  return platform::ToCodePage(utf8, bytes) ? bytes : utf8;
}

struct Settings {
  pcsc::CardSetup setup;
  pcsc::ReaderChoice choice;
};

// The set-up as the program hands it to the library: its settings loader,
// the card key in the code page, CardMode as the keys use it.
Settings LoadSetup(const std::string& readerArg) {
  config::ScanSettings scan;
  config::MainWindowSettings main;
  config::ProcessSettings process;
  config::LoadSettings(scan, main, process);
  Settings s;
  s.setup.addr0 = scan.Addr0;
  s.setup.addr1 = scan.Addr1;
  s.setup.addr2 = scan.Addr2;
  s.setup.cardMode = pcsc::NormalizeCardMode(scan.CardMode);
  s.setup.sysId = scan.SysID;
  s.setup.cardKey = CodePageOrSame(scan.CardKey);
  const std::string value = readerArg.empty() ? travik::SettingsValue("SysMode", "Reader") : readerArg;
  const int idx = travik::ReaderIndexFromSettings();
  const std::optional<pcsc::ReaderChoice> choice = pcsc::ReaderChoiceFromSetting(value, idx);
  if (choice) {
    s.choice = *choice;
  } else {
    s.choice.index = idx;  // the settings name the virtual reader: the PC/SC reader IDXComm names
  }
  return s;
}

std::string ChoiceText(const pcsc::ReaderChoice& c) {
  return c.index ? "PC/SC reader " + std::to_string(*c.index) : "PC/SC reader \"" + c.prefix + "\"";
}

// Opens the reader and finds the card on it.
int FindCardOn(pcsc::PcscTransport& transport, pcsc::ClassicReader& reader, const Settings& s, uint32_t& serial) {
  transport.Choose(s.choice);
  std::string why;
  if (reader.Open(why) != 0) return Fail("cannot open the " + ChoiceText(s.choice) + ": " + why);
  const int32_t found = reader.Find(serial);
  if (found == 0) return Fail("no card on " + transport.ReaderName());
  if (found < 0) return Fail(transport.ReaderName() + " does not answer");
  return kExitOk;
}

std::string Utf8(const std::string& bytes) {
  std::string out;
  return platform::FromCodePage(bytes, out) ? out : std::string("?");
}

std::string Yuan(int32_t fen) {
  char buf[32];
  const long long v = fen;
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", (v < 0 ? -v : v) / 100, (v < 0 ? -v : v) % 100);
  return buf;
}

}  // namespace

int PutPcsc(const std::string& readerArg, const std::optional<std::string>& from,
            const std::vector<std::pair<std::string, std::string>>& fields) {
  travik::Card card;
  std::string fileBytes;
  if (from) {
    std::string error;
    if (!travik::ReadWholeFile(*from, fileBytes, error, nullptr, travik::kCardFileMaxBytes))
      return Fail("cannot read " + *from + ": " + error);
    travik::ParseResult parsed = travik::ParseCard(fileBytes);
    if (!parsed.ok) return Fail(*from + ": " + parsed.error);
    card = parsed.card;
  }
  bool haveSerial = from.has_value();
  bool givenSysId = from && FileHasField(fileBytes, "sysid");
  bool givenKey = from && FileHasField(fileBytes, "cardkey");
  for (const auto& [key, value] : fields) {
    std::string error;
    if (!travik::SetField(card, key, value, error)) return Usage("--" + key + " '" + value + "': " + error);
    haveSerial = haveSerial || key == "serial";
    givenSysId = givenSysId || key == "sysid";
    givenKey = givenKey || key == "cardkey";
  }
  (void)haveSerial;  // the serial of a PC/SC card is its UID: a serial given is not written
  // What a MIFARE Classic card of ours cannot hold.
  if (card.type != 1) return Fail("refused: a card on a PC/SC reader is of type 1 (type " + std::to_string(card.type) + " given)");
  if (card.samTermId) return Fail("refused: a card on a PC/SC reader has no SAM terminal id");
  if (card.failure) return Fail("refused: a card on a PC/SC reader cannot carry a failure text");
  if (card.kind < 0 || card.kind > 255) return Fail("refused: kind must be 0..255 on a PC/SC card");
  if (card.accountCount > 65535 || card.subsidyCount > 65535)
    return Fail("refused: a purse count above 65535 does not fit on a PC/SC card");

  Settings s = LoadSetup(readerArg);
  if (givenSysId) s.setup.sysId = card.sysId;
  // Cut as the settings loader cuts the card key, so that the program's key
  // can ever be the same.
  if (givenKey) s.setup.cardKey = CodePageOrSame(platform::TruncateToCodePageBytes(card.cardKey.value_or(""), 63));

  pcsc::BasicRecord basic;
  basic.kind = card.kind;
  basic.status = card.status;
  basic.sysId = s.setup.sysId;
  basic.customer = card.customer;
  basic.cardNo = card.cardNo;
  basic.medical = card.medical;
  basic.sequence = card.sequence;
  basic.total = card.total;
  // Texts in the code page, cut to whole characters as the reader cuts them.
  auto text = [](const std::string& utf8, std::size_t max) {
    std::string bytes;
    platform::ToCodePage(platform::TruncateToCodePageBytes(utf8, max), bytes);
    return bytes;
  };
  pcsc::ExtendedTexts texts{text(card.name, pcsc::kNameMax), text(card.outId, pcsc::kOutIdMax),
                            text(card.idCard, pcsc::kIdCardMax), text(card.barcode, pcsc::kBarcodeMax),
                            text(card.asn, pcsc::kAsnMax)};
  pcsc::PurseState purse;
  purse.account = card.account;
  purse.subsidy = card.subsidy;
  purse.accountCount = static_cast<uint16_t>(card.accountCount);
  purse.subsidyCount = static_cast<uint16_t>(card.subsidyCount);
  purse.generation = 1;

  pcsc::PcscTransport transport;
  pcsc::ClassicReader reader(transport);
  uint32_t serial = 0;
  if (const int rc = FindCardOn(transport, reader, s, serial); rc != kExitOk) return rc;
  std::string why;
  if (const int32_t rc = reader.Issue(s.setup, basic, texts, purse, why); rc != 0)
    return Fail("cannot issue the card on " + transport.ReaderName() + ": " + why);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", serial);
  std::cout << "card " << hex << " issued on " << transport.ReaderName() << " (system " << s.setup.sysId
            << ", card mode " << s.setup.cardMode << ", sectors " << s.setup.addr0 << "/" << s.setup.addr1 << "/"
            << s.setup.addr2 << ")\n";
  return kExitOk;
}

int ShowPcsc(const std::string& readerArg) {
  const Settings s = LoadSetup(readerArg);
  pcsc::PcscTransport transport;
  pcsc::ClassicReader reader(transport);
  uint32_t serial = 0;
  if (const int rc = FindCardOn(transport, reader, s, serial); rc != kExitOk) return rc;
  pcsc::CardData d;
  std::string why;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", serial);
  if (reader.Read(s.setup, pcsc::kAllParts, d, why) != 0)
    return Fail("card " + std::string(hex) + " on " + transport.ReaderName() + ": " + why);
  travik::Card c;
  c.serial = serial;
  c.type = 1;
  c.kind = d.basic.kind;
  c.customer = d.basic.customer;
  c.cardNo = d.basic.cardNo;
  c.status = d.basic.status;
  c.medical = d.basic.medical;
  c.sequence = d.basic.sequence;
  c.total = d.basic.total;
  c.account = d.purse.account;
  c.accountCount = d.purse.accountCount;
  c.subsidy = d.purse.subsidy;
  c.subsidyCount = d.purse.subsidyCount;
  c.name = Utf8(d.texts.name);
  c.outId = Utf8(d.texts.outId);
  c.idCard = Utf8(d.texts.idCard);
  c.barcode = Utf8(d.texts.barcode);
  c.asn = Utf8(d.texts.asn);
  c.sysId = d.basic.sysId;
  std::cout << "# " << transport.ReaderName() << ": card " << hex << "\n" << travik::FormatCard(c);
  std::cout << "# account purse: " << Yuan(c.account) << " yuan, used " << c.accountCount << " times\n";
  std::cout << "# subsidy purse: " << Yuan(c.subsidy) << " yuan, used " << c.subsidyCount << " times\n";
  std::cout << "# purse generation " << d.purse.generation << " in block " << d.purseBlock << "\n";
  return kExitOk;
}

}  // namespace varnok::card
