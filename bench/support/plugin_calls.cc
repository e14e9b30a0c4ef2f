/*
 * Opens a shared library and looks up its two entry points by name, failing with a reason if
 * either is absent.
 */
#include "support/plugin_calls.h"

#include <dlfcn.h>

namespace velmar::bench {

bool LoadPlugin(const std::string& path, PluginCalls& calls, std::string& error) {
  // RTLD_NOW binds the library's undefined symbols at load, so their lookup does not fall into a
  // timed call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why ? why : "cannot load " + path;
    return false;
  }
  calls.prepare = reinterpret_cast<PrepareFn>(dlsym(handle, "CS_Prepare"));
  calls.process = reinterpret_cast<ProcessFn>(dlsym(handle, "CS_Process"));
  if (calls.prepare == nullptr || calls.process == nullptr) {
    error = path + " lacks CS_Prepare or CS_Process";
    return false;
  }
  return true;
}

}  // namespace velmar::bench
