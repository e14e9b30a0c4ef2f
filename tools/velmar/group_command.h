// `velmar group`: sends every line of a JSON Lines input to the plug-in and writes one line
// per input line, in input order: the plug-in's response, or an error line naming the
// input line when the line could not be sent.
#pragma once

#include <string>

#include "host/plugin_host.h"

namespace velmar::cli {

struct GroupOptions {
  std::string method;     // "Group" for lines without one; empty: lines must carry their own
  std::string reference;  // the reference folder to prepare from
  std::string input;      // a file, or "-" / empty for standard input
  std::string output;     // a file, or "-" / empty for standard output
  bool quiet = false;     // no progress line and no summary
};

// Prepares `host` from the reference folder, groups the input and writes the summary to
// stderr. Returns the exit status: 0 when every line was answered and the output written
// (error lines included), 1 when the input, the preparation or the output failed; nothing
// is then left at the output's path but what was there before.
// REQUIRES: host.loaded().
int RunGroup(host::PluginHost& host, const GroupOptions& options);

}  // namespace velmar::cli
