// velmar explain: why each record of a request got its HRG. Sends every request of a JSON
// Lines input to the plug-in's VelmarExplain and prints, per record, the stages that ran,
// the trigger lookups with the gates and rules tried and the entry that decided, the items
// written and the errors raised, as an indented tree (in colour on a terminal), or with
// --json the library's explain document itself, one line per request.
#pragma once

#include <string>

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
};

// Runs the command. 0 when every line was answered (a line that cannot be sent prints its
// error line and the run goes on); 1 when the library, the reference folder or the input
// failed, or the library does not export VelmarExplain.
int RunExplain(const ExplainOptions& options);

}  // namespace velmar::cli
