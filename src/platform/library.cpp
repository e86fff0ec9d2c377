#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace varnok::platform {
namespace {
std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
}  // namespace

bool Library::Load(const std::string& name) {
  Unload();
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && name.find('/') == std::string::npos) {
    std::string besideProgram = ProgramDir() + "/" + name;
    handle_ = dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle_) {
    const char* err = dlerror();
    error_ = err ? err : "cannot load " + name;
    return false;
  }
  error_.clear();
  return true;
}

void Library::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* Library::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace varnok::platform
