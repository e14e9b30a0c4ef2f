// The end-to-end tests' host: loads the built libvelmar.so with dlopen, once per test
// program, and hands out its exported entry points. Header-only so that these tests link
// nothing of the library's internals.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "velmar/velmar.h"

namespace velmar::testing {

class PluginLibrary {
 public:
  static PluginLibrary& Get() {
    static PluginLibrary library;
    return library;
  }

  template <typename Fn>
  Fn Entry(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("missing entry point ") + name);
    return reinterpret_cast<Fn>(symbol);
  }

  void* handle() const { return handle_; }

 private:
  PluginLibrary() {
    const char* path = std::getenv("VELMAR_LIBRARY");
    handle_ = dlopen(path != nullptr ? path : VELMAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  }

  void* handle_ = nullptr;
};

}  // namespace velmar::testing
