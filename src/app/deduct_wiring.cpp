#include "app/deduct_wiring.h"

#include <QMetaObject>

#include "app/message_box.h"
#include "config/settings.h"
#include "deduct/forwarder.h"
#include "log/run_log.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/pressed_fields.h"
#include "platform/wine/wine_press_watcher.h"

namespace varnok::app {
namespace {

BoxIcon IconOf(deduct::DeductBoxIcon icon) {
  switch (icon) {
    case deduct::DeductBoxIcon::Information: return BoxIcon::Information;
    case deduct::DeductBoxIcon::Exclamation: return BoxIcon::Exclamation;
    case deduct::DeductBoxIcon::Stop: return BoxIcon::Stop;
  }
  return BoxIcon::None;
}

// How often the journal is looked at for rows to send: timer 1's period.
constexpr int kSendPeriodMs = 3500;

}  // namespace

CDeductWiring::CDeductWiring(Deps deps, platform::SiblingFieldReader* siblings)
    : p_(std::move(deps)), rows_(*p_.db) {
  deduct::CDeductDlg::Services s;
  s.reader = p_.reader;
  s.db = &rows_;
  s.journal = &journal_;
  if (!siblings) {
    // The fields come with their press; for a press without them, over the
    // bus (Wine programs are not on it).
    foreign_ = std::make_unique<platform::a11y::AtspiForeignControls>();
    pressedFields_ = std::make_unique<platform::PressedFieldReader>(foreign_.get(), platform::wine::IsWineHandle);
    siblings = pressedFields_.get();
  }
  s.siblings = siblings;
  s.tip = p_.tip;
  s.notifyMain = [this](scan::ScanNotifyKind kind, bool send) {
    if (send) {
      if (p_.handleNotify) p_.handleNotify(kind);
      return;
    }
    QMetaObject::invokeMethod(
        this, [this, kind] { if (p_.handleNotify) p_.handleNotify(kind); }, Qt::QueuedConnection);
  };
  s.showBox = [this](const std::string& text, deduct::DeductBoxIcon icon) {
    ShowMessageBox(*p_.boxes, dlg_ && dlg_->isVisible() ? static_cast<QWidget*>(dlg_.get()) : p_.mainWindow, text,
                   IconOf(icon));
  };
  const scan::CustomerRecord& record = *p_.record;
  const config::ProcessSettings& process = *p_.process;
  s.readerOpen = [&record] { return record.ReaderOpen.load() != 0; };
  s.termNo = [&record] { return record.TermNo; };
  s.hookMode = [&process] { return process.USEHOOK != 0; };
  s.hookTargets = [&process]() -> const config::HookTargetTable& { return process.HookTargets; };
  s.operatorName = p_.operatorName;
  dlg_ = std::make_unique<deduct::CDeductDlg>(p_.mainWindow, std::move(s));
  dlg_->hide();

  if (!journal_.Open(deduct::CDeductJournal::DefaultPath()))
    log::WriteLog(std::string(deduct::kBoxJournalUnusable) + journal_.Error(), log::kLevelComError);
  deduct::ReportUnconfirmedWrites(journal_, [this](const std::string& text) {
    ShowMessageBox(*p_.boxes, p_.mainWindow, text, BoxIcon::Exclamation);
  });
  timer_.setInterval(kSendPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &CDeductWiring::SendPending);
  timer_.start();
}

CDeductWiring::~CDeductWiring() = default;

void CDeductWiring::SendPending() {
  if (sending_) return;
  sending_ = true;
  deduct::SendPendingRows(journal_, rows_);
  sending_ = false;
}

}  // namespace varnok::app
