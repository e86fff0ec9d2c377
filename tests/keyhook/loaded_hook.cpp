#include "keyhook/loaded_hook.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/a11y/xlib_init.h"
#include "support/a11y_bus.h"
#include "support/xvfb.h"

namespace {
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<varnok::test::Post> g_posts;
}  // namespace

// What the program exports; the library finds it at StartHook.
extern "C" __attribute__((visibility("default"))) int VarnokPostKeyDown(uintptr_t window, int key, intptr_t param) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posts.push_back({window, key, param});
  g_cv.notify_all();
  return 1;
}

namespace varnok::test {

bool LoadedHook::Load(const char* path, std::string* why) {
  lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    if (why) *why = dlerror();
    return false;
  }
  start = reinterpret_cast<int (*)(uintptr_t)>(dlsym(lib, "StartHook"));
  setTarget = reinterpret_cast<void (*)(void*, int)>(dlsym(lib, "SetTarget"));
  stop = reinterpret_cast<void (*)()>(dlsym(lib, "StopHook"));
  pause = reinterpret_cast<void (*)()>(dlsym(lib, "PauseHook"));
  resume = reinterpret_cast<void (*)()>(dlsym(lib, "ContinueHook"));
  if (start && setTarget && stop && pause && resume) return true;
  if (why) *why = "a function is missing";
  return false;
}

std::vector<Post> WaitPosts(size_t n, int ms) {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_cv.wait_for(lock, std::chrono::milliseconds(ms), [n] { return g_posts.size() >= n; });
  return g_posts;
}

namespace {
Xvfb* g_xvfb = nullptr;
AccessibilityBus* g_bus = nullptr;
LoadedHook g_hook;
}  // namespace

bool HookDesktop::Start(const char* libraryPath, std::string* why) {
  if (Up()) return true;
  platform::a11y::InitXlibThreads();
  g_xvfb = new Xvfb;
  if (!g_xvfb->Start()) {
    if (why) *why = g_xvfb->error();
    return false;
  }
  g_xvfb->Export();
  g_bus = new AccessibilityBus;
  if (!g_bus->Start()) {
    if (why) *why = g_bus->error();
    return false;
  }
  return g_hook.Load(libraryPath, why);
}

void HookDesktop::Stop() {
  if (g_hook.stop) g_hook.stop();
  delete g_bus;
  delete g_xvfb;
  g_bus = nullptr;
  g_xvfb = nullptr;
}

bool HookDesktop::Up() { return g_xvfb && g_bus && g_hook.lib; }

LoadedHook& HookDesktop::Hook() { return g_hook; }

void ClearPosts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posts.clear();
}

}  // namespace varnok::test
