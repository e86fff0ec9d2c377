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
#include <optional>
#include <vector>

#include "deduct/amount.h"
#include "log/run_log.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "scan/customer_record.h"

namespace varnok::deduct {
namespace {

constexpr int kPurseAccount = 1;
constexpr int kPurseSubsidy = 2;
constexpr int32_t kLevelDeduction = 11;

std::string Format(const char* fmt, long long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}


std::string CardText(const char* bytes, size_t size) {
  return platform::FromCodePageTruncated(std::string_view(bytes, strnlen(bytes, size)), size);
}

// The displayed balance in fen, with its sign (two decimals, so exact); 0
// when empty.
int64_t DisplayedFen(const std::string& text) {
  if (!IsValidAmountText(text)) return 0;
  const int32_t fen = ParseAmountFen(text);
  if (fen < 0) return 0;
  return text[0] == '-' ? -static_cast<int64_t>(fen) : fen;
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
  amountTip_ = new QLabel(top);
  amountTip_->setObjectName(QStringLiteral("amountTip"));
  amountTip_->setWordWrap(true);
  amountTip_->setStyleSheet(QStringLiteral("color: #c00000"));
  amountTip_->hide();
  grid->addWidget(amountTip_, 4, 0, 1, 2);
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

void CDeductDlg::Box(const std::string& text, DeductBoxIcon icon) {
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
    EndCharge();
    hide();
    if (s_.notifyMain) s_.notifyMain(scan::NotifyRelease, true);
    return false;
  }
  if (s_.notifyMain) s_.notifyMain(scan::NotifyHold, false);
  // A press is a new charge: whatever the last one left is not this one's.
  EndCharge();
  m_hPressedButton = msg.param;
  m_strName.clear();
  m_strNumber.clear();
  m_strStatus.clear();
  m_strSerial.clear();
  m_strSequence.clear();
  m_strBalance.clear();
  m_strTotal.clear();
  UpdateData(false);
  // No amount from the charging program: the field is emptied rather than
  // offering what an earlier charge left in it.
  std::optional<std::string> amount;
  if (s_.siblings) amount = s_.siblings->SiblingText(m_hPressedButton, entry->EditId, kAmountFieldMaxChars);
  edits_[kIdAmount]->setText(amount ? Q(*amount) : QString());
  if (!amount) SetAmountTip(kTipTypeAmount);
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
  return ReadSteps(true);
}

bool CDeductDlg::ReadSteps(bool beep) {
  platform::CardReader& reader = *s_.reader;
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
  platform::PrepareCardInfo(info, area);
  if (reader.ReadAllCustomerInfo(&info) != 0) return fail(kBoxDataFailed);
  int32_t unused = 0;
  if (reader.ReadEPinfo(kPurseAccount, &m_nAccountBalance, &m_nAccountCount, &unused, 1) != 0)
    return fail(kBoxDataFailed);
  if (reader.ReadEPinfo(kPurseSubsidy, &m_nSubsidyBalance, &m_nSubsidyCount, &unused, 1) != 0)
    return fail(kBoxDataFailed);
  if (info.CardStatus != platform::kCardStatusNormal) return fail(kBoxCardLost);
  m_strStatus = scan::kStatusNormal;
  m_strCustomerId = Format("%lld", info.CustomerId);
  m_strCardNo = Format("%lld", info.CardNo);
  m_strSequence = Format("%lld", info.SequenceNo);
  m_strName = CardText(area.Name, sizeof area.Name);
  m_strNumber = CardText(area.OutId, sizeof area.OutId);
  m_strTotal = YuanText(info.TotalAmount);
  m_strBalance = YuanText(static_cast<long long>(m_nAccountBalance) + m_nSubsidyBalance);
  m_strCounts = Format("%lld", m_nSubsidyCount) + "," + Format("%lld", m_nAccountCount);
  std::memcpy(m_szCardAsn.data(), area.CardAsn, std::min(sizeof area.CardAsn, m_szCardAsn.size() - 1));
  m_nCardTotal = info.TotalAmount;
  UpdateData(false);
  if (beep) reader.Beep(300);
  return true;
}

// ----------------------------------------------------------------- debiting

void CDeductDlg::OnDebit() {
  UpdateData(true);
  if (m_strStatus != scan::kStatusNormal) {
    DebitFailed(kBoxBadState, DeductBoxIcon::Exclamation);
    return;
  }
  if (!IsValidAmountText(m_strAmount)) {
    DebitFailed(kBoxBadAmount, DeductBoxIcon::Stop);
    return;
  }
  if (DebitCard()) OnCancel();
}

std::string CDeductDlg::JournalProblem() {
  const std::string why = s_.journal ? s_.journal->Error() : std::string("no journal");
  log::WriteLog(std::string(kBoxJournalUnusable) + why, log::kLevelComError);
  return std::string(kBoxJournalUnusable) + why;
}

bool CDeductDlg::JournalReady() {
  if (s_.journal && s_.journal->Usable()) return true;
  return DebitFailed(JournalProblem(), DeductBoxIcon::Stop);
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
  if (!IsValidAmountText(m_strAmount)) return DebitFailed(kBoxBadAmount, DeductBoxIcon::Stop);
  const int32_t n = ParseAmountFen(m_strAmount);
  if (n <= 0) return DebitFailed(kBoxBadAmount, DeductBoxIcon::Stop);
  // Once part of the charge is on a card, a debit takes at most the rest.
  if (charge_.Started() && charge_.Remaining() <= 0) return DebitFailed(kBoxChargeTaken, DeductBoxIcon::Stop);
  if (charge_.Started() && n > charge_.Remaining()) return DebitFailed(kBoxAboveDue, DeductBoxIcon::Stop);
  const int32_t S = m_nSubsidyBalance;
  const int32_t A = m_nAccountBalance;
  PurseSplit split;
  if (n > DisplayedFen(m_strBalance) || !SplitDebit(n, S, A, split))
    return DebitFailed(kBoxNoBalance, DeductBoxIcon::Stop);
  if (!JournalReady()) return false;
  uint32_t serial = 0;
  if (s_.reader->FindCard(&serial) < 1) return DebitFailed(kBoxReadFailed, DeductBoxIcon::Stop);
  if (Format("%08llX", serial) != m_strSerial) return DebitFailed(kBoxOtherCard, DeductBoxIcon::Stop);
  lastSerial_ = serial;
  if (!charge_.Started()) charge_.Due = n;
  const std::string opTime = platform::NowText(*s_.clock);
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
  // Subsidy purse first: what it cannot cover comes from the account purse.
  // Each write's row is stored before the next write is made.
  std::vector<DeductionTxn> writes;
  if (split.Subsidy > 0)
    writes.push_back(txnFor(kWalletSubsidy, split.Subsidy, S - split.Subsidy, m_nSubsidyCount + 1));
  if (split.Account > 0)
    writes.push_back(txnFor(kWalletAccount, split.Account, A - split.Account, m_nAccountCount + 1));
  // Once this debit has written a purse, what the dialog read is out of date.
  bool wrote = false;
  auto stopped = [&](const std::string& text) {
    if (wrote) {
      ForgetRead();
      log::WriteLog("扣款中断，卡序列号 " + m_strSerial + "：" + ChargeLine(charge_), kLevelDeduction);
    }
    return DebitFailed(text, DeductBoxIcon::Stop);
  };
  for (DeductionTxn& txn : writes) {
    int64_t entry = 0;
    switch (WritePurse(txn.WalletType, txn, entry)) {
      case WriteResult::Written: break;
      case WriteResult::Refused: return stopped(kBoxWriteFailed);
      case WriteResult::JournalFailed: return stopped(JournalProblem());
      case WriteResult::Unknown:
        // The card may hold this write: it counts as taken, never as due.
        charge_.Add(txn.WalletType, txn.Amount, WriteRecord::Unknown);
        wrote = true;
        return stopped(kBoxWriteUnknown);
    }
    wrote = true;
    if (!RecordWrite(entry, txn)) {
      charge_.Add(txn.WalletType, txn.Amount, s_.journal->Usable() ? WriteRecord::Kept : WriteRecord::NotKept);
      return stopped(kBoxStoreFailed);
    }
    charge_.Add(txn.WalletType, txn.Amount, WriteRecord::Stored);
  }
  s_.reader->Beep(300);
  const std::string line = DebitedLine(charge_, static_cast<int64_t>(S) + A - n);
  ReadSteps(false);
  Box(std::string(kBoxDebited) + "\n" + line, DeductBoxIcon::Information);
  EndCharge();
  return true;
}

bool CDeductDlg::DebitFailed(const std::string& text, DeductBoxIcon icon) {
  if (!charge_.Started()) {
    Box(text, icon);
    return false;
  }
  // The amount field offers what is still due (nothing once all was taken).
  const int64_t rest = charge_.Remaining();
  m_strAmount = rest > 0 ? YuanText(rest) : std::string();
  edits_[kIdAmount]->setText(Q(m_strAmount));
  const std::string line = ChargeLine(charge_);
  SetAmountTip(line);
  Box(text + "\n" + line, icon);
  return false;
}

void CDeductDlg::SetAmountTip(const std::string& utf8) {
  amountTip_->setText(Q(utf8));
  amountTip_->setVisible(!utf8.empty());
}

void CDeductDlg::EndCharge() {
  charge_ = {};
  SetAmountTip({});
}

CDeductDlg::WriteResult CDeductDlg::WritePurse(int32_t wallet, DeductionTxn& txn, int64_t& entryId) {
  CDeductJournal& journal = *s_.journal;
  const std::string op = s_.operatorName ? s_.operatorName() : std::string();
  const std::optional<int64_t> id = journal.Begin(MakeDeductionRow(CardFromLastRead(), txn), lastSerial_, op);
  if (!id) return WriteResult::JournalFailed;
  entryId = *id;
  uint32_t tac = 0, trade = 0;
  const char* asn = m_szCardAsn.data();
  const int rc = wallet == kWalletSubsidy
                     ? s_.reader->WriteSubsidyInfo(txn.Amount, asn, txn.OpTime.c_str(), &tac, &trade, 0)
                     : s_.reader->WriteAccountInfo(txn.Amount, asn, txn.OpTime.c_str(), &tac, &trade, 0);
  if (rc == platform::kWriteOutcomeUnknown) {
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
  EndCharge();
  hide();
  if (s_.notifyMain) s_.notifyMain(scan::NotifyRelease, true);
}

void CDeductDlg::accept() { OnCancel(); }

void CDeductDlg::reject() { OnCancel(); }

}  // namespace varnok::deduct
