#pragma once
// What the hook library tells the program about its watching beyond the
// presses (a Wine program it cannot watch, a watcher started), with
// VarnokHookNote, on the library's thread.
#include <functional>
#include <string>

namespace varnok::platform::wine {

// problem: the administrator should act (the program logs it and shows a
// tip); otherwise for the log only. Called on the library's thread.
using HookNoteFn = std::function<void(bool problem, const std::string& text)>;
void SetHookNoteHandler(HookNoteFn fn);

}  // namespace varnok::platform::wine

extern "C" __attribute__((visibility("default"))) void VarnokHookNote(int problem, const char* text);
