// A stand-in for the hook library, loaded by the real program in the
// end-to-end test: where the real library would see a watched button
// pressed, this one sees a file. When the file named by
// VARNOK_TEST_HOOK_TRIGGER appears, holding "code param", it is removed and
// the notification is posted to the window StartHook was given, through the
// program's VarnokPostKeyDown.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern "C" int VarnokPostKeyDown(uintptr_t window, int key, intptr_t param);

namespace {
uintptr_t g_window = 0;
bool g_started = false;

void Watch() {
  const char* path = std::getenv("VARNOK_TEST_HOOK_TRIGGER");
  if (!path) return;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    int code = 0;
    long long param = 0;
    const int n = std::fscanf(f, "%d %lld", &code, &param);
    std::fclose(f);
    std::remove(path);
    if (n >= 1 && g_window) VarnokPostKeyDown(g_window, code, static_cast<intptr_t>(param));
  }
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int StartHook(uintptr_t window) {
  g_window = window;
  if (!g_started) {
    g_started = true;
    std::thread(Watch).detach();
  }
  return 1;
}
__attribute__((visibility("default"))) void SetTarget(void*, int) {}
__attribute__((visibility("default"))) void StopHook() {}
__attribute__((visibility("default"))) void PauseHook() {}
__attribute__((visibility("default"))) void ContinueHook() {}
}
