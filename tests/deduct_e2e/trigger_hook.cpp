// A stand-in for the hook library, loaded by the real program in the
// end-to-end test: where the real library would see a watched button
// pressed, this one sees a file. When the file named by
// VARNOK_TEST_HOOK_TRIGGER appears (the test renames it into place),
// holding "code param", it is removed and the notification is posted to
// the window StartHook was given, through the program's VarnokPostKeyDown.
// The folder is watched with inotify, so a press is seen as the file lands.
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern "C" int VarnokPostKeyDown(uintptr_t window, int key, intptr_t param);

namespace {
std::atomic<uintptr_t> g_window{0};
bool g_started = false;

// Posts the press the file holds, if it is there; removes it.
void TakePress(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  int code = 0;
  long long param = 0;
  const int n = std::fscanf(f, "%d %lld", &code, &param);
  std::fclose(f);
  std::remove(path.c_str());
  const uintptr_t window = g_window.load();
  if (n >= 1 && window) VarnokPostKeyDown(window, code, static_cast<intptr_t>(param));
}

void Watch(std::string path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    std::fprintf(stderr, "trigger hook: cannot watch %s\n", folder.c_str());
    return;
  }
  // A file that landed before the watch began.
  TakePress(path);
  // The watch lasts as long as the program: it blocks between presses.
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    TakePress(path);
  }
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int StartHook(uintptr_t window) {
  g_window = window;
  if (!g_started) {
    g_started = true;
    if (const char* path = std::getenv("VARNOK_TEST_HOOK_TRIGGER")) std::thread(Watch, std::string(path)).detach();
  }
  return 1;
}
__attribute__((visibility("default"))) void SetTarget(void*, int) {}
__attribute__((visibility("default"))) void StopHook() {}
__attribute__((visibility("default"))) void PauseHook() {}
__attribute__((visibility("default"))) void ContinueHook() {}
}
