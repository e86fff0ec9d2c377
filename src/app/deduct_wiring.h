#pragma once
// The deduction dialog in the running program: its journal, its rows on the
// identity database, its notices to the main window, and the sending of rows
// the database could not take at once.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "config/settings.h"
#include "deduct/deduct_dlg.h"
#include "deduct/identity_deduction_db.h"
#include "deduct/journal.h"
#include "platform/boxes.h"
#include "platform/foreign_controls.h"
#include "platform/sibling_field.h"
#include "scan/customer_record.h"

namespace varnok::app {

class CDeductWiring : public QObject {
  Q_OBJECT

 public:
  struct Deps {
    QWidget* mainWindow = nullptr;
    platform::CardReader* reader = nullptr;
    verify::CIdentityDb* db = nullptr;
    display::TipSink* tip = nullptr;
    // The dialog's message boxes.
    platform::Boxes* boxes = nullptr;
    // The reader's state and the terminal number, and the hook settings.
    const scan::CustomerRecord* record = nullptr;
    const config::ProcessSettings* process = nullptr;
    // Runs a notification through the main window's handler.
    std::function<void(scan::ScanNotifyKind)> handleNotify;
    // The staff code of the logged-in operator (empty when nobody is),
    // recorded with every purse write.
    std::function<std::string()> operatorName;
  };
  // Creates the dialog hidden and opens the journal (reporting what an
  // earlier run left unconfirmed). The amount is read from the charging
  // program through `siblings`, else over the accessibility bus.
  explicit CDeductWiring(Deps deps, platform::SiblingFieldReader* siblings = nullptr);
  ~CDeductWiring() override;

  deduct::CDeductDlg& Dialog() { return *dlg_; }
  deduct::CDeductJournal& Journal() { return journal_; }

  // Sends what the journal holds pending, when the database is connected
  // (on timer 1 and after each successful connection).
  void SendPending();

 private:
  Deps p_;
  deduct::CDeductJournal journal_;
  deduct::IdentityDeductionDb rows_;
  std::unique_ptr<platform::ForeignControls> foreign_;
  std::unique_ptr<platform::SiblingFieldReader> pressedFields_;
  std::unique_ptr<deduct::CDeductDlg> dlg_;
  QTimer timer_;
  bool sending_ = false;
};

}  // namespace varnok::app
