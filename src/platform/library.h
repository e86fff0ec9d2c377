#pragma once
// Run-time loading of a shared library and lookup of its entry points.
#include <string>

namespace varnok::platform {

class Library {
 public:
  Library() = default;
  ~Library() { Unload(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // `name` is a file name, searched by the usual library search order and then
  // beside the program, or a path. False when it cannot be loaded.
  bool Load(const std::string& name);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  // nullptr when absent or not loaded.
  void* Symbol(const char* name) const;
  const std::string& LastError() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace varnok::platform
