// velmar explain: why each record of a request got its HRG. Sends every request of a JSON
// Lines input to the plug-in's VelmarExplain and prints, per record, the stages that ran,
// the trigger lookups with the gates and rules tried and the entry that decided, the items
// written and the errors raised, as an indented tree (in colour on a terminal), or with
// --json the library's explain document itself, one line per request.
#pragma once

#include <cstddef>
#include <string>

#include "host/plugin_host.h"
#include "line_source.h"

namespace velmar::cli {

struct ExplainOptions {
  std::string library;    // the plug-in to load
  std::string reference;  // folder of the enciphered reference files
  std::string method;     // for lines without "Group"; empty: whole requests only
  std::string input;      // empty or "-": standard input
  bool json = false;      // the raw document instead of the tree
  // The writes of "GateTriggerField" and "GateTriggerPos" (the lookup lines show both)
  // are left out of the tree unless this is set.
  bool all_writes = false;
  std::size_t max_line_bytes = kDefaultMaxLineBytes;  // longest line read
  std::size_t max_response_bytes = host::PluginHost::kDefaultMaxResponseBytes;  // longest document fetched
};

// Runs the command. 0 when every line was answered (a line that cannot be sent, is too long
// or whose document is over the limit prints its error line and the run goes on); 1 when the
// library, the reference folder or the input failed, the library does not export
// VelmarExplain, or it failed on a request (that line's error line says so; the run goes on).
int RunExplain(const ExplainOptions& options);

}  // namespace velmar::cli
