#pragma once
// The application object: one running copy per user, the main window run
// until its Exit command, then the end of the process.
#include "platform/beeper.h"

namespace varnok::app {

class CAssistantApp {
 public:
  // Runs the program; the process's exit status (0).
  int Run(int argc, char** argv);
  // The start-up after the application object exists: false when another
  // copy runs (it has beeped and shown its box) or the start-up login was
  // cancelled. Everything beeps on `beeper`.
  bool InitInstance(platform::Beeper& beeper);
};

}  // namespace varnok::app
