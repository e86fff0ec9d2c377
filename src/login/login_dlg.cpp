#include "login/login_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "login/byte_limit.h"
#include "login/login_ids.h"
#include "login/login_texts.h"
#include "res/strings.h"

namespace varnok::login {
namespace {
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent, platform::Boxes& boxes, std::function<void()> openSettingsDialog)
    : QDialog(parent), boxes_(boxes), openSettings_(std::move(openSettingsDialog)) {
  setWindowTitle(Text(kCaption));
  setModal(true);

  code_ = new QLineEdit(this);
  code_->setObjectName(EditName(kIdCode));
  LimitToCodePageBytes(code_, kCodeMaxBytes);
  password_ = new QLineEdit(this);
  password_->setObjectName(EditName(kIdPassword));
  password_->setEchoMode(QLineEdit::Password);
  LimitToCodePageBytes(password_, kPasswordMaxBytes);

  auto* codeLabel = new QLabel(Text(kLabelCode), this);
  codeLabel->setBuddy(code_);
  auto* passwordLabel = new QLabel(Text(kLabelPassword), this);
  passwordLabel->setBuddy(password_);

  login_ = new QPushButton(Text(kButtonLogin), this);
  login_->setObjectName(ButtonName(kIdLogin));
  login_->setDefault(true);
  login_->setAutoDefault(true);
  quit_ = new QPushButton(Text(kButtonQuit), this);
  quit_->setObjectName(ButtonName(kIdQuit));
  quit_->setAutoDefault(false);
  configure_ = new QPushButton(Text(kButtonConfigure), this);
  configure_->setObjectName(ButtonName(kIdConfigure));
  configure_->setAutoDefault(false);
  // Its room is kept while it is hidden: the dialog does not grow when a
  // failed check brings it up.
  QSizePolicy keep = configure_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  configure_->setSizePolicy(keep);
  configure_->hide();

  auto* grid = new QGridLayout(this);
  grid->addWidget(codeLabel, 0, 0);
  grid->addWidget(code_, 0, 1);
  grid->addWidget(passwordLabel, 1, 0);
  grid->addWidget(password_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(configure_);
  buttons->addStretch(1);
  buttons->addWidget(login_);
  buttons->addWidget(quit_);
  grid->addLayout(buttons, 2, 0, 1, 2);

  connect(login_, &QPushButton::clicked, this, &CLoginDlg::accept);
  connect(quit_, &QPushButton::clicked, this, &CLoginDlg::reject);
  connect(configure_, &QPushButton::clicked, this, &CLoginDlg::OnConfigure);
}

CLoginDlg::~CLoginDlg() {
  // The check's answer is queued to this object: it must not outlive it.
  if (check_.joinable()) check_.join();
}

void CLoginDlg::showEvent(QShowEvent* event) {
  // A new run starts without the settings button and with the focus on the
  // staff code.
  if (!event->spontaneous()) {
    configure_->hide();
    code_->setFocus();
  }
  QDialog::showEvent(event);
}

void CLoginDlg::accept() {
  if (checking_) return;
  const QString code = code_->text();
  const QString password = password_->text();
  if (code.isEmpty() || password.isEmpty()) {
    boxes_.Show(this, kBoxEmptyCaption, kBoxEmptyText, platform::BoxIcon::Exclamation);
    return;
  }
  // A NUL would cut the value short on its way to the database, and a
  // character outside the code page cannot match a stored one: neither is
  // sent.
  if (!SendableLoginText(code) || !SendableLoginText(password)) {
    boxes_.Show(this, kBoxEmptyCaption, kBoxBadCharText, platform::BoxIcon::Exclamation);
    return;
  }
  if (check_.joinable()) check_.join();
  SetChecking(true);
  // The typed texts travel to the check by value and go with it.
  check_ = std::thread([this, c = code.toStdString(), p = password.toStdString()]() mutable {
    const StaffCheck result = CheckOperator(c, p);
    std::fill(p.begin(), p.end(), '\0');
    QMetaObject::invokeMethod(this, [this, result] { FinishCheck(result); }, Qt::QueuedConnection);
  });
}

void CLoginDlg::FinishCheck(const StaffCheck& result) {
  if (check_.joinable()) check_.join();
  SetChecking(false);
  if (!result.dbError) {
    CheckAnswered(result);
    return;
  }
  QPointer<CLoginDlg> self(this);
  boxes_.Show(this, res::kProductName, kBoxDbFailedText, platform::BoxIcon::None, [self, result] {
    if (self) self->CheckAnswered(result);
  });
}

void CLoginDlg::CheckAnswered(const StaffCheck& result) {
  success_ = result.accepted;
  if (success_) {
    operatorCardNo_ = result.cardNo;
    emit checkFinished(true);
    QDialog::accept();
    return;
  }
  QPointer<CLoginDlg> self(this);
  boxes_.Show(this, kBoxFailedCaption, kBoxFailedText, platform::BoxIcon::Stop, [self] {
    if (!self) return;
    self->configure_->show();
    emit self->checkFinished(false);
  });
}

void CLoginDlg::reject() {
  // A running check keeps the dialog until its answer is in.
  if (checking_) return;
  QDialog::reject();
}

void CLoginDlg::OnConfigure() {
  if (checking_) return;
  // Whatever is saved there is in the settings file for the next check.
  if (openSettings_) openSettings_();
}

void CLoginDlg::SetChecking(bool on) {
  checking_ = on;
  // Disabling takes the focus away; it goes back where it was.
  if (on) focusBeforeCheck_ = focusWidget();
  for (QWidget* w : {static_cast<QWidget*>(code_), static_cast<QWidget*>(password_),
                     static_cast<QWidget*>(login_), static_cast<QWidget*>(quit_),
                     static_cast<QWidget*>(configure_)})
    w->setEnabled(!on);
  if (on) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
    if (focusBeforeCheck_ && focusBeforeCheck_->isEnabled())
      focusBeforeCheck_->setFocus();
    else
      password_->setFocus();
  }
}

}  // namespace varnok::login
