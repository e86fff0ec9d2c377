#include "app/assistant_app.h"
#include "platform/xlib_threads.h"

int main(int argc, char** argv) {
  varnok::platform::InitXlibThreads();
  varnok::app::CAssistantApp app;
  return app.Run(argc, argv);
}
