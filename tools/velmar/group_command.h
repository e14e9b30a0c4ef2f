// `velmar group`: groups a JSON Lines file (one request per line) or a wide CSV extract (one
// row per episode) and writes one output line or row per input line or row, in input order.
// The work is done by N threads of velmar (--jobs) on the library loaded and prepared once,
// or with --processes by N worker processes, each of which loads and prepares it, or by
// velmar itself when N is 1; the output is the same byte for byte.
#pragma once

#include <cstddef>
#include <string>

#include "host/plugin_host.h"
#include "line_source.h"

namespace velmar::cli {

struct GroupOptions {
  std::string library;    // the plug-in to load
  std::string method;     // "Group" for lines without one (JSON Lines); the method (CSV)
  std::string reference;  // the reference folder to prepare from
  std::string input;      // a file, or "-" / empty for standard input
  std::string output;     // a file, or "-" / empty for standard output
  std::string format;     // "jsonl", "csv", or empty: by the input's extension
  std::string columns;    // a TOML column mapping (CSV); empty: the built-in mapping
  bool raw_codes = false;  // CSV: send diagnosis and procedure codes as they stand
  bool show_sent = false;  // CSV: end each row with what was sent for it (Sent_ columns)
  std::string result_prefix;  // CSV: put before every result column's name; empty: only where a name is taken
  bool hrg_description = false;  // CSV: an HRG_Description column after HRG
  bool impact = false;     // CSV: an Impact column, the codes whose removal changes the answer
  std::size_t impact_limit = 0;  // regroupings per spell for it; 0: host::kDefaultImpactLimit
  std::size_t jobs = 0;    // grouping threads or processes; 0: one per core; 1: velmar groups itself
  bool processes = false;  // the jobs are worker processes, not threads
  std::size_t chunk_rows = 0;  // records per chunk of work; 0: the default
  std::size_t max_line_bytes = kDefaultMaxLineBytes;  // longest line or CSV record read
  std::size_t max_response_bytes = host::PluginHost::kDefaultMaxResponseBytes;  // longest answer fetched
  bool quiet = false;     // no progress line and no summary
  bool stats = false;     // peak memory of velmar and of its largest worker after the summary
};

// The format `options` asks for: its format, else "csv" for an input named *.csv (any
// case), else "jsonl".
std::string InputFormat(const GroupOptions& options);

// Groups the input and writes the summary to stderr. Returns the exit status: 0 when every
// record was answered and the output written (error lines and rows included), 1 when the
// library, the preparation, the mapping, the input, a worker or the output failed (nothing
// is then left at the output's path but what was there before) and also when the library
// failed on a request (the output is then written whole, such records with their error
// lines), 2 for options that do not go together and a --method the library does not have
// (checked against its schema once it is prepared, before any row is read).
int RunGroup(const GroupOptions& options);

}  // namespace velmar::cli
