#include "deduct_fixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QDateTime>
#include <QLineEdit>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "support/reader_setup.h"
#include "travik.h"

namespace varnok::test {

std::string CardFileText(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> f = {
      {"serial", "0x1A2B1001"}, {"type", "1"},        {"kind", "0"},         {"customer", "1001"},
      {"cardno", "2001"},       {"status", "241"},    {"sequence", "3"},     {"total", "20000"},
      {"account", "1000"},      {"account_count", "3"}, {"subsidy", "300"},  {"subsidy_count", "1"},
      {"name", "张三"},         {"outid", "S1001"},   {"asn", "3100000000002001"}, {"sysid", "0"}};
  for (const auto& [k, v] : extra) {
    if (v == "-")
      f.erase(k);
    else
      f[k] = v;
  }
  std::string text;
  for (const auto& [k, v] : f) text += k + "=" + v + "\n";
  return text;
}

void DeductWorld::SetUpWorld(const std::filesystem::path& dir, const config::ScanSettings& settings,
                             display::TipSink& tip, scan::CustomerRecord& record, std::atomic<int32_t>& allowed,
                             verify::IdentityDbServices services) {
  home_ = dir;
  purseClock_ = &services.clock;
  tipSink_ = &tip;
  std::filesystem::create_directories(home_ / "readers" / "0");
  ::setenv("VARNOK_READER_DIR", (home_ / "readers").c_str(), 1);
  cardKey_ = config::kBuiltInCardKey;
  const ReaderSetup s = DefaultReaderSetup(cardKey_.c_str());
  SetSysWorkMode(1, &s);
  ASSERT_EQ(RWD_Open(), 0);
  identity_ = std::make_unique<verify::CIdentityDb>(tip, settings, record, allowed, std::move(services));
  rows_ = std::make_unique<deduct::IdentityDeductionDb>(*identity_);
  for (int i = 0; i < 5; ++i) {
    targets_[i].ButtonId = 2000 + i;
    targets_[i].EditId = 3000 + i;
    targets_[i].NotifyCode = 10101 + i;
  }
}

void DeductWorld::TearDownWorld() {
  dlg_.reset();
  rows_.reset();
  identity_.reset();
  RWD_Close();
}

deduct::CDeductDlg& DeductWorld::Dialog(deduct::DeductionDb* db, platform::CardReader* reader) {
  if (dlg_) return *dlg_;
  if (!journal_.Usable() && journal_.Error().empty()) journal_.Open(JournalPath().string());
  deduct::CDeductDlg::Services s;
  s.reader = reader ? reader : &platform::TravikReader();
  s.db = db ? db : rows_.get();
  s.journal = &journal_;
  s.siblings = &siblings_;
  s.tip = tipSink_;
  s.notifyMain = [this](scan::ScanNotifyKind k, bool send) { notices_.push_back({k, send}); };
  s.showBox = [this](const std::string& t, deduct::DeductBoxIcon i) { boxes_.push_back({t, i}); };
  s.readerOpen = [this] { return readerOpen_; };
  s.termNo = [this] { return termNo_; };
  s.hookMode = [this] { return hookMode_; };
  s.hookTargets = [this]() -> const config::HookTargetTable& { return targets_; };
  s.operatorName = [this] { return operator_; };
  s.clock = purseClock_;
  dlg_ = std::make_unique<deduct::CDeductDlg>(nullptr, std::move(s));
  return *dlg_;
}

void DeductWorld::PlaceCard(const std::map<std::string, std::string>& fields) const {
  WriteFile(home_ / "readers" / "0" / "card", CardFileText(fields));
}

void DeductWorld::RemoveCard() const { std::filesystem::remove(home_ / "readers" / "0" / "card"); }

std::string DeductWorld::CardValue(const std::string& key) const {
  std::istringstream in(ReadFile(home_ / "readers" / "0" / "card"));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
      while (!s.empty() && s.front() == ' ') s.erase(0, 1);
      return s;
    };
    if (trim(line.substr(0, eq)) == key) return trim(line.substr(eq + 1));
  }
  return "";
}

void DeductWorld::Debit(const std::string& amount) {
  Dialog().Edit(deduct::kIdAmount)->setText(QString::fromUtf8(amount.c_str()));
  Dialog().OnDebit();
}

void DeductWorld::DebitAsShown() { Dialog().OnDebit(); }

int DeductWorld::Beeps() const {
  const auto path = home_ / "readers" / "0" / "beeps";
  if (!std::filesystem::exists(path)) return 0;
  const std::string text = ReadFile(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::map<std::string, std::string>> DeductTest::Rows() {
  std::vector<std::map<std::string, std::string>> out;
  QSqlQuery q(db_);
  EXPECT_TRUE(q.exec("SELECT * FROM Rec_Cust_Acc ORDER BY RecId")) << q.lastError().text().toStdString();
  while (q.next()) {
    std::map<std::string, std::string> row;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
      QString v = q.value(i).toString();
      if (q.value(i).metaType().id() == QMetaType::QDateTime)
        v = q.value(i).toDateTime().toString("yyyy-MM-dd HH:mm:ss");
      row[r.fieldName(i).toLower().toStdString()] = v.toStdString();
    }
    out.push_back(std::move(row));
  }
  return out;
}

void DeductTest::ExpectRows(const std::vector<Written>& want) {
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].at("wallettype"), std::to_string(want[i].wallet));
    EXPECT_EQ(rows[i].at("opfare"), std::to_string(want[i].amount));
    EXPECT_EQ(rows[i].at("oddfare"), std::to_string(want[i].after));
    if (want[i].count >= 0) {
      EXPECT_EQ(rows[i].at("opcount"), std::to_string(want[i].count));
    }
  }
}

}  // namespace varnok::test
