#include "platform/wine/hook_notes.h"

#include <mutex>

namespace varnok::platform::wine {
namespace {

std::mutex g_mutex;
HookNoteFn g_handler;

}  // namespace

void SetHookNoteHandler(HookNoteFn fn) {
  std::lock_guard lock(g_mutex);
  g_handler = std::move(fn);
}

}  // namespace varnok::platform::wine

extern "C" void VarnokHookNote(int problem, const char* text) {
  using namespace varnok::platform::wine;
  std::lock_guard lock(g_mutex);
  if (g_handler) g_handler(problem != 0, text ? text : "");
}
