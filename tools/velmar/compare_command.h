// `velmar compare`: groups one input (JSON Lines or a CSV extract, read as `velmar group`
// reads it) with two reference sets, A and B, and tells what B changes: a migration table of
// the episodes' (and spells') HRGs from A to B, the changed records with both answers side by
// side, and a summary. Each set is grouped by worker processes of its own (a library holds
// one prepared set per process), whose answers are those of `velmar group --reference`,
// record for record.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "line_source.h"

namespace velmar::cli {

struct CompareOptions {
  std::string library;                  // the plug-in to load
  std::vector<std::string> references;  // set A, then set B
  std::string method;   // "Group" for lines without one (JSON Lines); the method (CSV)
  std::string input;    // a file, or "-" / empty for standard input
  std::string output;   // the changed records; empty: not written; "-": standard output
  std::string table;    // the migration table; "-" / empty: standard output
  std::string table_format = "text";  // "text" or "csv"
  bool all_pairs = false;  // the table lists the HRGs that stayed, too
  std::string format;      // "jsonl", "csv", or empty: by the input's extension
  std::string columns;     // a TOML column mapping (CSV); empty: the built-in mapping
  bool raw_codes = false;  // CSV: send diagnosis and procedure codes as they stand
  std::size_t jobs = 0;    // worker processes per set; 0: half the cores, at least one
  std::size_t chunk_rows = 0;  // records per chunk of work; 0: the default
  std::size_t max_line_bytes = kDefaultMaxLineBytes;
  std::size_t max_response_bytes = host::PluginHost::kDefaultMaxResponseBytes;
  bool quiet = false;  // no progress line, no summary and no preparation reports
};

// The end of `velmar compare --help`: what is compared, what the outputs hold, the exit status.
extern const char kCompareHelpFooter[];

// Compares and writes the table, the changed records (with an output) and the summary
// (stderr). Returns the exit status: 0 when the comparison was done, whatever changed; 1
// when the library, a preparation, the mapping, the input, a worker or an output failed
// (nothing is then left at the outputs' paths but what was there before), and also when the
// library failed on a request in either set (the outputs are then written whole); 2 for
// options that do not go together (not exactly two --reference, CSV without --method, ...).
int RunCompare(const CompareOptions& options);

}  // namespace velmar::cli
