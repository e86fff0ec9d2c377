#include "app/tray_text.h"

namespace varnok::app {
namespace {

constexpr const char* kReaderOpenLine = "读卡器：已连接";
constexpr const char* kReaderClosedLine = "读卡器：未连接";
constexpr const char* kOperatorLine = "操作员：";
constexpr const char* kNoOperator = "未登录";

}  // namespace

void TrayText::SetOperator(const OperatorLogin& login) {
  operatorCardNo_ = login.cardNo;
  operatorCode_ = login.staffCode;
}

std::string TrayText::OperatorText() const {
  if (operatorCardNo_ <= 0 && operatorCode_.empty()) return kNoOperator;
  return (operatorCode_.empty() ? std::string() : operatorCode_ + " ") + "(卡号 " + std::to_string(operatorCardNo_) +
         ")";
}

QString TrayText::OperatorLine() const {
  return QString::fromUtf8(kOperatorLine) + QString::fromStdString(OperatorText());
}

QString TrayText::ToolTip(bool loginRequired) const {
  QString tip = headline_;
  if (loginRequired || operatorCardNo_ > 0) tip += QStringLiteral("\n") + OperatorLine();
  if (readerState_) tip += QStringLiteral("\n") + QString::fromUtf8(*readerState_ ? kReaderOpenLine : kReaderClosedLine);
  return tip;
}

}  // namespace varnok::app
