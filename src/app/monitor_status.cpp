#include "app/monitor_status.h"

#include "platform/a11y/atspi_controls.h"

namespace varnok::app {

std::string MonitorStartFailure() {
  platform::a11y::AtspiForeignControls probe;
  std::string why;
  if (!probe.Open(&why)) return "自动扣款监控未能启动：" + why;
  return "自动扣款监控未能启动：监控库没有装好监视 (X 服务器或 XInput2 不可用)";
}

}  // namespace varnok::app
