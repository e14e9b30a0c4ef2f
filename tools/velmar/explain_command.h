// velmar explain: why each record of a request got its HRG. Sends every request of a JSON
// Lines input, or one spell of a CSV extract (read with velmar group's column mapping), to
// the plug-in's VelmarExplain and prints, per record, the stages that ran, the trigger
// lookups with the gates and rules tried and the entry that decided, the items written and
// the errors raised, as an indented tree (in colour on a terminal), or with --json the
// library's explain document itself, one line per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/plugin_host.h"
#include "line_source.h"

namespace velmar::cli {

struct ExplainOptions {
  std::string library;    // the plug-in to load
  std::string reference;  // folder of the enciphered reference files
  std::string method;     // for lines without "Group"; empty: whole requests only (CSV: required)
  std::string input;      // empty or "-": standard input
  std::string format;     // "jsonl", "csv", or empty: by the input's extension
  std::string columns;    // CSV: a TOML column mapping; empty: the built-in mapping
  bool raw_codes = false;  // CSV: send the cells as they stand
  std::uint64_t row = 0;   // CSV: the spell of this row (the header is row 1); 0: not given
  std::string spell;       // CSV: the spell of this key; empty: not given
  bool spell_given = false;
  bool json = false;      // the raw document instead of the tree
  // The writes of "GateTriggerField" and "GateTriggerPos" (the lookup lines show both)
  // are left out of the tree unless this is set.
  bool all_writes = false;
  // Each code of each episode's coded lists taken out in turn and the request grouped again
  // through CS_Process (host/code_impact.h): the codes whose removal changes the HRG, the
  // flag or the validity, after the trace (with --json, the document's "Impact" member).
  bool impact = false;
  std::size_t impact_limit = 0;  // regroupings per request; 0: host::kDefaultImpactLimit
  std::size_t max_line_bytes = kDefaultMaxLineBytes;  // longest line read
  std::size_t max_response_bytes = host::PluginHost::kDefaultMaxResponseBytes;  // longest document fetched
};

// Runs the command. 0 when every line was answered (a line that cannot be sent, is too long
// or whose document is over the limit prints its error line and the run goes on); 1 when the
// library, the reference folder, the mapping or the input failed (a CSV row or spell asked
// for that the extract does not hold included), the library does not export VelmarExplain,
// or it failed on a request (that line's error line says so; the run goes on); 2 for options
// that do not go together and a --method the library does not have.
int RunExplain(const ExplainOptions& options);

}  // namespace velmar::cli
