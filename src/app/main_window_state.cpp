#include "app/main_window_state.h"

namespace varnok::app {

MainWindowState::MainWindowState(platform::Boxes& boxes, platform::Beeper& beeper)
    : boxes_(boxes),
      beeper_(beeper),
      tip_(nullptr),
      hookLib_(LibraryFileSetting(kKeyHookLibraryKey, kDefaultKeyHookFile), boxes_),
      info_(nullptr),
      webLib_(LibraryFileSetting(kWebServiceLibraryKey, kDefaultWebServiceFile), boxes_) {}

}  // namespace varnok::app
