// The two entry points the benchmarks time, resolved from the built libvelmar.so with
// dlopen, as a host reaches them.
#pragma once

#include <string>

#include "velmar/velmar.h"

namespace velmar::bench {

struct PluginCalls {
  PrepareFn prepare = nullptr;
  ProcessFn process = nullptr;
};

// Loads the library at `path` (kept loaded for the life of the process). False with
// `error` set when it cannot be loaded or lacks an entry point.
bool LoadPlugin(const std::string& path, PluginCalls& calls, std::string& error);

}  // namespace velmar::bench
