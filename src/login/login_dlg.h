#pragma once
// The operator login dialog (template 103): staff code and password, checked
// against the staff table. It ends with the OK result only after a successful
// check; "退出(&A)" and closing the window end it with the cancel result.
//
// The check runs on a thread of its own so that a slow or silent staff
// server never freezes the screen: while it runs the dialog's buttons and
// edits are disabled and it cannot be closed; its answer continues the OK
// handler on this thread.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "login/check_operator.h"
#include "platform/boxes.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace varnok::login {

class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  // The dialog's boxes go through `boxes`. `openSettingsDialog` opens the
  // settings dialog ("配置") and returns; it may be empty while there is none.
  CLoginDlg(QWidget* parent, platform::Boxes& boxes, std::function<void()> openSettingsDialog = {});
  ~CLoginDlg() override;

  // After a run: the check's result and, on success, the operator's card
  // number (-1 until then).
  bool SuccessFlag() const { return success_; }
  int32_t OperatorCardNo() const { return operatorCardNo_; }
  // A check is running.
  bool Checking() const { return checking_; }

  // The controls (object names in login/login_ids.h).
  QLineEdit* CodeEdit() const { return code_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QPushButton* LoginButton() const { return login_; }
  QPushButton* QuitButton() const { return quit_; }
  QPushButton* ConfigureButton() const { return configure_; }

 signals:
  // A check has finished and its boxes have been closed.
  void checkFinished(bool accepted);

 public slots:
  // The OK handler ("登录(&L)" or Enter).
  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnConfigure();
  void SetChecking(bool on);
  void FinishCheck(const StaffCheck& result);
  // After the check's boxes.
  void CheckAnswered(const StaffCheck& result);

  platform::Boxes& boxes_;
  std::function<void()> openSettings_;
  QLineEdit* code_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* login_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPushButton* configure_ = nullptr;
  bool success_ = false;
  int32_t operatorCardNo_ = -1;
  bool checking_ = false;
  std::thread check_;
  QPointer<QWidget> focusBeforeCheck_;
};

}  // namespace varnok::login
