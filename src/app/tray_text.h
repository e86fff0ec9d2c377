#pragma once
// What the tray icon's tooltip says: a headline ("Varnok", or how the last
// switch of user went), who is logged in and the reader's state. The About
// box and the log name the operator the same way.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace varnok::app {

// Who a successful login let in: the staff code typed and the staff table's
// card number.
struct OperatorLogin {
  std::string staffCode;
  int32_t cardNo = -1;
};

class TrayText {
 public:
  void SetOperator(const OperatorLogin& login);
  int32_t OperatorCardNo() const { return operatorCardNo_; }
  // The staff code of the logged-in operator; empty before the first login.
  const std::string& OperatorCode() const { return operatorCode_; }
  // "代码 (卡号 N)" of the logged-in operator, or "未登录".
  std::string OperatorText() const;
  // "操作员：" and the operator, as the About box shows it.
  QString OperatorLine() const;

  // The reader's state as the worker last reported it; unset before its
  // first report.
  std::optional<bool> ReaderState() const { return readerState_; }
  void SetReaderState(bool open) { readerState_ = open; }

  const QString& Headline() const { return headline_; }
  void SetHeadline(const QString& headline) { headline_ = headline; }

  // The headline; the operator when a login is required or someone has
  // logged in; the reader's state once it is known.
  QString ToolTip(bool loginRequired) const;

 private:
  int32_t operatorCardNo_ = -1;
  std::string operatorCode_;
  std::optional<bool> readerState_;
  QString headline_;
};

}  // namespace varnok::app
