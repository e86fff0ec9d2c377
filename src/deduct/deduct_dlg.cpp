// The deduction dialog's widgets, top to bottom, the data
// exchange between them and the members, and the dialog's showing and
// closing.
#include "deduct/deduct_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

namespace varnok::deduct {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

}  // namespace

CDeductDlg::CDeductDlg(QWidget* parent, Services services)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      s_(std::move(services)) {
  setWindowTitle(Q(kCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CreateAmountGroup());
  layout->addLayout(CreateButtons());
  layout->addWidget(CreateRemarkGroup());
  setTabOrder(edits_[kIdAmount], buttons_[kIdRead]);
  registration_ = std::make_unique<platform::WindowRegistration>(edits_[kIdAmount], this);
}

CDeductDlg::~CDeductDlg() = default;

QLineEdit* CDeductDlg::AddEdit(int id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QStringLiteral("edit%1").arg(id));
  edits_[id] = e;
  return e;
}

// The amount, the customer's balance, name and number, and the line under
// them.
QGroupBox* CDeductDlg::CreateAmountGroup() {
  auto* top = new QGroupBox(this);
  auto* grid = new QGridLayout(top);
  const std::pair<int, const char*> rows[] = {
      {kIdAmount, kLabelAmount}, {kIdBalance, kLabelBalance}, {kIdName, kLabelName}, {kIdNumber, kLabelNumber}};
  int row = 0;
  for (const auto& [id, label] : rows) {
    auto* l = new QLabel(Q(label), top);
    QLineEdit* e = AddEdit(id, top);
    e->setEnabled(id == kIdAmount);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    ++row;
  }
  amountTip_ = new QLabel(top);
  amountTip_->setObjectName(QStringLiteral("amountTip"));
  amountTip_->setWordWrap(true);
  amountTip_->setStyleSheet(QStringLiteral("color: #c00000"));
  amountTip_->hide();
  grid->addWidget(amountTip_, row, 0, 1, 2);
  return top;
}

// "读卡(&R)", "扣款(&O)" and "关闭(&C)"; none of them takes Enter by itself.
QLayout* CDeductDlg::CreateButtons() {
  auto* row = new QHBoxLayout;
  const std::pair<int, const char*> buttons[] = {
      {kIdRead, kButtonRead}, {kIdDebit, kButtonDebit}, {kIdClose, kButtonClose}};
  for (const auto& [id, text] : buttons) {
    auto* b = new QPushButton(Q(text), this);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    b->setAutoDefault(false);
    row->addWidget(b);
    buttons_[id] = b;
  }
  connect(buttons_[kIdRead], &QPushButton::clicked, this, [this] { ReadCardForDeduction(); });
  connect(buttons_[kIdDebit], &QPushButton::clicked, this, [this] { OnDebit(); });
  connect(buttons_[kIdClose], &QPushButton::clicked, this, [this] { OnCancel(); });
  return row;
}

// The remark, and the working fields: hidden, disabled, each after a hidden
// label.
QGroupBox* CDeductDlg::CreateRemarkGroup() {
  auto* bottom = new QGroupBox(this);
  auto* bottomLayout = new QVBoxLayout(bottom);
  auto* remark = new QLabel(Q(kRemark), bottom);
  remark->setWordWrap(true);
  bottomLayout->addWidget(remark);
  const std::pair<int, const char*> working[] = {{kIdStatus, kLabelStatus},     {kIdSerial, kLabelSerial},
                                                 {kIdTotal, kLabelTotal},       {kIdSequence, kLabelSequence},
                                                 {kIdCounts, kLabelCounts},     {kIdCardNo, kLabelCardNo}};
  for (const auto& [id, label] : working) {
    auto* l = new QLabel(Q(label), bottom);
    QLineEdit* e = AddEdit(id, bottom);
    l->hide();
    e->setEnabled(false);
    e->hide();
  }
  return bottom;
}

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
      SetField(id, *member);
  }
}

// One control only, the members as they are.
void CDeductDlg::SetField(int id, const std::string& utf8) { edits_[id]->setText(Q(utf8)); }

void CDeductDlg::SetAmountTip(const std::string& utf8) {
  amountTip_->setText(Q(utf8));
  amountTip_->setVisible(!utf8.empty());
}

void CDeductDlg::Box(const std::string& text, DeductBoxIcon icon) {
  if (s_.showBox) s_.showBox(text, icon);
}

void CDeductDlg::Notify(scan::ScanNotifyKind kind, bool send) {
  if (s_.notifyMain) s_.notifyMain(kind, send);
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

void CDeductDlg::OnCancel() {
  EndCharge();
  hide();
  Notify(scan::NotifyRelease, true);
}

void CDeductDlg::accept() { OnCancel(); }

void CDeductDlg::reject() { OnCancel(); }

}  // namespace varnok::deduct
