#include "app/main_window_state.h"

namespace varnok::app {

MainWindowState::MainWindowState()
    : tip_(nullptr),
      hookLib_(LibraryFileSetting(kKeyHookLibraryKey, kDefaultKeyHookFile)),
      info_(nullptr),
      webLib_(LibraryFileSetting(kWebServiceLibraryKey, kDefaultWebServiceFile)) {}

}  // namespace varnok::app
