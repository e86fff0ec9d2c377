// A stand-in for the hook library, loaded by the main window at run time. It
// counts its calls; the tests read the counts through FakeHookCalls.
#include <cstdint>

namespace {
int g_start, g_setTarget, g_stop, g_pause, g_continue, g_lastCount;
int g_startResult = 1;
uintptr_t g_lastStartWindow;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int StartHook(uintptr_t window) {
  ++g_start;
  g_lastStartWindow = window;
  return g_startResult;
}
__attribute__((visibility("default"))) void SetTarget(void*, int count) {
  ++g_setTarget;
  g_lastCount = count;
}
__attribute__((visibility("default"))) void StopHook() { ++g_stop; }
__attribute__((visibility("default"))) void PauseHook() { ++g_pause; }
__attribute__((visibility("default"))) void ContinueHook() { ++g_continue; }

// start, setTarget, stop, pause, continue, last SetTarget count.
__attribute__((visibility("default"))) void FakeHookCalls(int* out) {
  out[0] = g_start;
  out[1] = g_setTarget;
  out[2] = g_stop;
  out[3] = g_pause;
  out[4] = g_continue;
  out[5] = g_lastCount;
}
__attribute__((visibility("default"))) void FakeHookSetStartResult(int r) { g_startResult = r; }
// The window the last StartHook was given.
__attribute__((visibility("default"))) uintptr_t FakeHookLastStartWindow() { return g_lastStartWindow; }
}

// The program's entry point, resolved when the program loads this library.
extern "C" int VarnokPostKeyDown(uintptr_t window, int key, intptr_t param);

// What the real library does when a watched button is pressed.
extern "C" __attribute__((visibility("default"))) int FakeHookPost(uintptr_t window, int key, intptr_t param) {
  return VarnokPostKeyDown(window, key, param);
}
