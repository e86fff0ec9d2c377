#include "deduct/deduct_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deduct/amount.h"
#include "log/run_log.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace varnok::deduct {
namespace {

constexpr int32_t kCardNormal = 0xF1;
constexpr int kPurseAccount = 1;
constexpr int kPurseSubsidy = 2;
constexpr int32_t kLevelDeduction = 11;

std::string Format(const char* fmt, long long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string Yuan(long long fen) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(fen) * 0.01);
  return buf;
}

std::string CardText(const char* bytes, size_t size) {
  return platform::FromCodePageTruncated(std::string_view(bytes, strnlen(bytes, size)), size);
}

std::string LocalTimeText() {
  const std::tm t = platform::LocalTime(platform::CurrentClock().Now());
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

// The displayed balance in fen ("%.2f" of the fen, so exact); 0 when empty.
int64_t DisplayedFen(const std::string& text) {
  if (!IsValidAmountText(text)) return 0;
  const int32_t fen = ParseAmountFen(text);
  return fen < 0 ? 0 : fen;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

}  // namespace

CDeductDlg::CDeductDlg(QWidget* parent, Services services)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      s_(std::move(services)) {
  setWindowTitle(Q(kCaption));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGroupBox(this);
  auto* grid = new QGridLayout(top);
  auto addEdit = [&](int id, const char* label, int row, bool enabled) {
    auto* l = new QLabel(Q(label), top);
    auto* e = new QLineEdit(top);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    e->setEnabled(enabled);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    edits_[id] = e;
  };
  addEdit(kIdAmount, "扣款金额：", 0, true);
  addEdit(kIdBalance, "卡余额：", 1, false);
  addEdit(kIdName, "姓名：", 2, false);
  addEdit(kIdNumber, "号码：", 3, false);
  layout->addWidget(top);

  auto* row = new QHBoxLayout;
  auto addButton = [&](int id, const char* text) {
    auto* b = new QPushButton(Q(text), this);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    b->setAutoDefault(false);
    row->addWidget(b);
    buttons_[id] = b;
    return b;
  };
  connect(addButton(kIdRead, "读卡(&R)"), &QPushButton::clicked, this, [this] { ReadCardForDeduction(); });
  connect(addButton(kIdDebit, "扣款(&O)"), &QPushButton::clicked, this, [this] { OnDebit(); });
  connect(addButton(kIdClose, "关闭(&C)"), &QPushButton::clicked, this, [this] { OnCancel(); });
  layout->addLayout(row);

  auto* bottom = new QGroupBox(this);
  auto* bottomLayout = new QVBoxLayout(bottom);
  auto* remark = new QLabel(Q(kRemark), bottom);
  remark->setWordWrap(true);
  bottomLayout->addWidget(remark);
  // The working fields: hidden, disabled, each after a hidden label.
  const std::pair<int, const char*> working[] = {{kIdStatus, "状态:"},   {kIdSerial, "序列号："},
                                                 {kIdTotal, "总额："},   {kIdSequence, "卡序号："},
                                                 {kIdCounts, "消费计数："}, {kIdCardNo, "卡号:"}};
  for (const auto& [id, label] : working) {
    auto* l = new QLabel(Q(label), bottom);
    auto* e = new QLineEdit(bottom);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    l->hide();
    e->setEnabled(false);
    e->hide();
    edits_[id] = e;
  }
  layout->addWidget(bottom);
  setTabOrder(edits_[kIdAmount], buttons_[kIdRead]);

  registration_ = std::make_unique<platform::WindowRegistration>(edits_[kIdAmount], this);
}

CDeductDlg::~CDeductDlg() = default;

platform::WindowHandle CDeductDlg::AmountHandle() const { return registration_->handle(); }

QLineEdit* CDeductDlg::Edit(int id) const {
  auto it = edits_.find(id);
  return it == edits_.end() ? nullptr : it->second;
}

QPushButton* CDeductDlg::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void CDeductDlg::UpdateData(bool fromControls) {
  const std::pair<int, std::string*> fields[] = {
      {kIdAmount, &m_strAmount}, {kIdNumber, &m_strNumber},     {kIdName, &m_strName},
      {kIdBalance, &m_strBalance}, {kIdStatus, &m_strStatus},   {kIdSerial, &m_strSerial},
      {kIdSequence, &m_strSequence}, {kIdCounts, &m_strCounts}, {kIdTotal, &m_strTotal},
      {kIdCardNo, &m_strCardNo}};
  for (const auto& [id, member] : fields) {
    if (fromControls)
      *member = edits_[id]->text().toStdString();
    else
      edits_[id]->setText(Q(*member));
  }
}

void CDeductDlg::Box(const char* text, DeductBoxIcon icon) {
  if (s_.showBox) s_.showBox(text, icon);
}

// ------------------------------------------------------ start of a deduction

bool CDeductDlg::PreTranslateMessage(const platform::KeyDownMessage& msg) {
  if (!s_.hookMode || !s_.hookMode()) return false;
  const config::HookTarget* entry = nullptr;
  for (const config::HookTarget& t : s_.hookTargets())
    if (static_cast<int64_t>(t.NotifyCode) == msg.key) {
      entry = &t;
      break;
    }
  if (!entry || entry->EditId == 0) return false;
  if (!MonitoringActive) {
    hide();
    if (s_.notifyMain) s_.notifyMain(scan::NotifyRelease, true);
    return false;
  }
  if (s_.notifyMain) s_.notifyMain(scan::NotifyHold, false);
  m_hPressedButton = msg.param;
  m_strName.clear();
  m_strNumber.clear();
  m_strStatus.clear();
  m_strSerial.clear();
  m_strSequence.clear();
  m_strBalance.clear();
  m_strTotal.clear();
  UpdateData(false);
  if (s_.siblings) {
    if (auto text = s_.siblings->SiblingText(m_hPressedButton, entry->EditId, kAmountFieldMaxChars))
      edits_[kIdAmount]->setText(Q(*text));
  }
  if (s_.notifyMain) s_.notifyMain(scan::NotifyHold, true);
  UpdateData(true);
  UpdateData(false);
  show();
  raise();
  activateWindow();
  edits_[kIdAmount]->setFocus();
  edits_[kIdAmount]->selectAll();
  return false;
}

void CDeductDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen, where the operator looks.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->availableGeometry();
    move(desk.center() - rect().center());
  }
}

void CDeductDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
      button->click();
    else
      OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ----------------------------------------------------------------- reading

bool CDeductDlg::ReadCardForDeduction() {
  // What the operator typed so far survives the read's exchange.
  UpdateData(true);
  if (!s_.readerOpen || !s_.readerOpen()) {
    Box(kBoxPortFailed, DeductBoxIcon::Exclamation);
    return false;
  }
  return ReadSteps();
}

bool CDeductDlg::ReadSteps() {
  scan::CardReader& reader = *s_.reader;
  m_nAccountBalance = m_nSubsidyBalance = m_nAccountCount = m_nSubsidyCount = 0;
  m_szCardAsn.fill(0);
  m_nCardType = 0;
  m_nCardTotal = 0;
  m_samTermId.fill(0);
  m_strStatus.clear();
  m_strCustomerId.clear();
  auto fail = [this](const char* text) {
    Box(text, DeductBoxIcon::Exclamation);
    edits_[kIdStatus]->setText(QString());
    return false;
  };
  uint32_t serial = 0;
  const int type = reader.FindCard(&serial);
  if (type < 1) return fail(kBoxReadFailed);
  m_strSerial = Format("%08llX", serial);
  edits_[kIdSerial]->setText(Q(m_strSerial));
  lastSerial_ = serial;
  m_nCardType = type;
  if (type == 8 && reader.GetSamTermId(m_samTermId.data()) != 0) return fail(kBoxReadFailed);
  CardInfo info;
  CardTextArea area;
  scan::PrepareCardInfo(info, area);
  if (reader.ReadAllCustomerInfo(&info) != 0) return fail(kBoxDataFailed);
  int32_t unused = 0;
  if (reader.ReadEPinfo(kPurseAccount, &m_nAccountBalance, &m_nAccountCount, &unused, 1) != 0)
    return fail(kBoxDataFailed);
  if (reader.ReadEPinfo(kPurseSubsidy, &m_nSubsidyBalance, &m_nSubsidyCount, &unused, 1) != 0)
    return fail(kBoxDataFailed);
  if (info.CardStatus != kCardNormal) return fail(kBoxCardLost);
  m_strStatus = kStatusOk;
  m_strCustomerId = Format("%lld", info.CustomerId);
  m_strCardNo = Format("%lld", info.CardNo);
  m_strSequence = Format("%lld", info.SequenceNo);
  m_strName = CardText(area.Name, sizeof area.Name);
  m_strNumber = CardText(area.OutId, sizeof area.OutId);
  m_strTotal = Yuan(info.TotalAmount);
  m_strBalance = Yuan(static_cast<long long>(m_nAccountBalance) + m_nSubsidyBalance);
  m_strCounts = Format("%lld", m_nSubsidyCount) + "," + Format("%lld", m_nAccountCount);
  std::memcpy(m_szCardAsn.data(), area.CardAsn, std::min(sizeof area.CardAsn, m_szCardAsn.size() - 1));
  m_nCardTotal = info.TotalAmount;
  UpdateData(false);
  reader.Beep(300);
  return true;
}

// ----------------------------------------------------------------- debiting

void CDeductDlg::OnDebit() {
  UpdateData(true);
  if (m_strStatus != kStatusOk) {
    Box(kBoxBadState, DeductBoxIcon::Exclamation);
    return;
  }
  if (!IsValidAmountText(m_strAmount)) {
    Box(kBoxBadAmount, DeductBoxIcon::Stop);
    return;
  }
  if (DebitCard()) OnCancel();
}

bool CDeductDlg::JournalReady() {
  if (s_.journal && s_.journal->Usable()) return true;
  const std::string why = s_.journal ? s_.journal->Error() : std::string("no journal");
  log::WriteLog(std::string(kBoxJournalUnusable) + why, log::kLevelComError);
  if (s_.showBox) s_.showBox(std::string(kBoxJournalUnusable) + why, DeductBoxIcon::Stop);
  return false;
}

CardForRow CDeductDlg::CardFromLastRead() const {
  CardForRow c;
  c.TermNo = s_.termNo ? s_.termNo() : 0;
  c.SamTermId = m_samTermId;
  c.CardType = m_nCardType;
  c.CustomerId = std::strtoll(m_strCustomerId.c_str(), nullptr, 10);
  c.CardNo = std::strtoll(m_strCardNo.c_str(), nullptr, 10);
  c.CardSn = std::strtoll(m_strSequence.c_str(), nullptr, 10);
  c.CardTotal = m_nCardTotal;
  c.CardAsn = std::string(m_szCardAsn.data(), strnlen(m_szCardAsn.data(), m_szCardAsn.size()));
  return c;
}

bool CDeductDlg::DebitCard() {
  if (!IsValidAmountText(m_strAmount)) {
    Box(kBoxBadAmount, DeductBoxIcon::Stop);
    return false;
  }
  const int32_t n = ParseAmountFen(m_strAmount);
  if (n <= 0) {
    Box(kBoxBadAmount, DeductBoxIcon::Stop);
    return false;
  }
  if (n > DisplayedFen(m_strBalance)) {
    Box(kBoxNoBalance, DeductBoxIcon::Stop);
    return false;
  }
  if (!JournalReady()) return false;
  uint32_t serial = 0;
  if (s_.reader->FindCard(&serial) < 1) {
    Box(kBoxReadFailed, DeductBoxIcon::Stop);
    return false;
  }
  if (Format("%08llX", serial) != m_strSerial) {
    Box(kBoxOtherCard, DeductBoxIcon::Stop);
    return false;
  }
  lastSerial_ = serial;
  const std::string opTime = LocalTimeText();
  const int32_t S = m_nSubsidyBalance;
  const int32_t A = m_nAccountBalance;
  auto txnFor = [&](int32_t wallet, int32_t amount, int32_t balanceAfter, int32_t countAfter) {
    DeductionTxn t;
    t.WalletType = wallet;
    t.OpTime = opTime;
    t.Amount = amount;
    t.BalanceAfter = balanceAfter;
    t.CountAfter = countAfter;
    t.MngFare = 0;
    return t;
  };
  DeductionTxn last;
  int64_t lastEntry = 0;
  auto write = [&](DeductionTxn txn) {
    int64_t entry = 0;
    const WriteResult r = WritePurse(txn.WalletType, txn, entry);
    if (r == WriteResult::Refused) Box(kBoxWriteFailed, DeductBoxIcon::Stop);
    if (r == WriteResult::Unknown) {
      ForgetRead();
      Box(kBoxWriteUnknown, DeductBoxIcon::Stop);
    }
    last = txn;
    lastEntry = entry;
    return r == WriteResult::Written;
  };
  // Subsidy purse first: what it cannot cover comes from the account purse.
  if (S >= n) {
    if (!write(txnFor(kWalletSubsidy, n, S - n, m_nSubsidyCount + 1))) return false;
  } else {
    if (S > 0) {
      if (!write(txnFor(kWalletSubsidy, S, 0, m_nSubsidyCount + 1))) return false;
      if (!RecordWrite(lastEntry, last)) {
        StoreFailedAfterWrite();
        return false;
      }
    }
    if (!write(txnFor(kWalletAccount, n - S, A + S - n, m_nAccountCount + 1))) return false;
  }
  if (!RecordWrite(lastEntry, last)) {
    StoreFailedAfterWrite();
    return false;
  }
  s_.reader->Beep(300);
  ReadSteps();
  Box(kBoxDebited, DeductBoxIcon::Information);
  return true;
}

CDeductDlg::WriteResult CDeductDlg::WritePurse(int32_t wallet, DeductionTxn& txn, int64_t& entryId) {
  CDeductJournal& journal = *s_.journal;
  const std::string op = s_.operatorName ? s_.operatorName() : std::string();
  const std::optional<int64_t> id = journal.Begin(MakeDeductionRow(CardFromLastRead(), txn), lastSerial_, op);
  if (!id) {
    JournalReady();
    return WriteResult::JournalFailed;
  }
  entryId = *id;
  uint32_t tac = 0, trade = 0;
  const char* asn = m_szCardAsn.data();
  const int rc = wallet == kWalletSubsidy
                     ? s_.reader->WriteSubsidyInfo(txn.Amount, asn, txn.OpTime.c_str(), &tac, &trade, 0)
                     : s_.reader->WriteAccountInfo(txn.Amount, asn, txn.OpTime.c_str(), &tac, &trade, 0);
  if (rc == scan::kWriteOutcomeUnknown) {
    // Never Refused (the card may be debited) and never sent (it may not).
    journal.MarkUnconfirmed(entryId, tac, trade);
    log::WriteLog("写卡结果未知的扣款，保留待对账，不补传 (钱包 " + std::to_string(wallet) + ", 金额 " +
                      std::to_string(txn.Amount) + ", 卡序列号 " + m_strSerial + ", SAM交易号 " +
                      std::to_string(trade) + ")",
                  log::kLevelComError);
    return WriteResult::Unknown;
  }
  if (rc != 0) {
    journal.MarkRefused(entryId);
    return WriteResult::Refused;
  }
  txn.Tac = tac;
  txn.SamTradeNo = trade;
  log::WriteLog("扣款写卡成功 (钱包 " + std::to_string(wallet) + ", 金额 " + std::to_string(txn.Amount) + ", 卡号 " +
                    m_strCardNo + ", SAM交易号 " + std::to_string(trade) + ", 操作员 " + (op.empty() ? "未登录" : op) +
                    ")",
                kLevelDeduction);
  if (!journal.MarkWritten(entryId, tac, trade)) {
    // The card is debited and the journal cannot say so: the row goes to
    // the database now if it can, and deductions stop.
    log::WriteLog("扣款日志写入失败(已扣款，交易号 " + std::to_string(trade) + ")：" + journal.Error(),
                  log::kLevelComError);
  }
  return WriteResult::Written;
}

void CDeductDlg::StoreFailedAfterWrite() {
  // The card has been debited, so what the dialog shows is out of date: a
  // second debit needs a new read, and cannot repeat this one by accident.
  ForgetRead();
  Box(kBoxStoreFailed, DeductBoxIcon::Stop);
}

void CDeductDlg::ForgetRead() {
  m_strStatus.clear();
  edits_[kIdStatus]->setText(QString());
}

bool CDeductDlg::RecordWrite(int64_t entryId, const DeductionTxn& txn) {
  if (InsertDeductionRecord(txn)) {
    if (s_.journal->Usable()) s_.journal->MarkDone(entryId);
    return true;
  }
  if (s_.journal->Usable()) {
    log::WriteLog(std::string(kKeptForSending) + " (SAM交易号 " + std::to_string(txn.SamTradeNo) + ", 金额 " +
                      std::to_string(txn.Amount) + ")",
                  kLevelDeduction);
    if (s_.tip) s_.tip->ShowText(kKeptForSending, 3000);
  }
  return false;
}

bool CDeductDlg::InsertDeductionRecord(const DeductionTxn& txn) {
  if (!s_.db) return false;
  const DeductionRow row = MakeDeductionRow(CardFromLastRead(), txn);
  const auto outcome =
      s_.db->Run([row](verify::AdoConnection& c) { StoreDeductionRow(c, row); }, true, kLabelStore);
  return outcome == DeductionDb::Outcome::Done;
}

// ------------------------------------------------------------------ closing

void CDeductDlg::OnCancel() {
  hide();
  if (s_.notifyMain) s_.notifyMain(scan::NotifyRelease, true);
}

void CDeductDlg::accept() { OnCancel(); }

void CDeductDlg::reject() { OnCancel(); }

}  // namespace varnok::deduct
