// JSON Lines input of `velmar group`: one request per line in, one response (or error line)
// per line out.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "chunk.h"
#include "host/plugin_host.h"
#include "line_source.h"

namespace velmar::cli {

// Cuts the lines of `lines` into chunks of `chunk_lines` lines. A line `lines` cut at its
// limit gets its error line in the chunk's notes. `lines` must outlive the source.
std::unique_ptr<ChunkSource> MakeJsonLinesSource(FdLineSource& lines, std::size_t chunk_lines);

// Sends each line of a chunk to `host` (which must outlive the grouper) as ReadLine makes
// it, with `method` for lines without a "Group". A response over the host's limit gets an
// error line; so does a failure of the library (no answer, or {} to a request ReadLine
// judged well-formed), counted apart.
std::unique_ptr<ChunkGrouper> MakeJsonLinesGrouper(host::PluginHost& host, std::string method);

}  // namespace velmar::cli
