#pragma once
// The real libKeyHook.so loaded as Varnok loads it, with the notification
// function it looks up in the loading program (VarnokPostKeyDown, defined
// in loaded_hook.cpp) recording what it is given.
#include <cstdint>
#include <string>
#include <vector>

namespace varnok::test {

struct Post {
  uintptr_t window;
  int key;
  intptr_t param;
};

struct LoadedHook {
  void* lib = nullptr;
  int (*start)(uintptr_t) = nullptr;
  void (*setTarget)(void*, int) = nullptr;
  void (*stop)() = nullptr;
  void (*pause)() = nullptr;
  void (*resume)() = nullptr;

  // dlopen and the five functions; false with the reason.
  bool Load(const char* path, std::string* why);
};

// A private desktop for a test program of the hook: an X server, the
// accessibility bus and the library, up once for the whole program (the
// environment points at them); the library's watch is stopped at the end.
class HookDesktop {
 public:
  static bool Start(const char* libraryPath, std::string* why);
  static void Stop();
  static bool Up();
  static LoadedHook& Hook();
};

// Waits until `n` notifications came in all (or `ms` passed); all so far.
std::vector<Post> WaitPosts(size_t n, int ms = 5000);
void ClearPosts();

}  // namespace varnok::test
