// The one prepared library behind `velmar serve`.
// Thread rules: Open() runs once, before anything else; from then on schema(),
// has_explain() and Ask() may be called from any number of threads at once, and so reach
// the library at once: after its preparation the library takes concurrent calls, and the
// host keeps each call's buffer and figures to the calling thread. No lock is taken.
#pragma once

#include <cstddef>
#include <string>

#include <vector>

#include "host/method_schema.h"
#include "host/plugin_host.h"
#include "serve_answer.h"

namespace velmar::cli {

class ServeLibrary {
 public:
  // kExplainImpact: the explain document with the "Impact" member of velmar explain --impact
  // --json (host/code_impact.h), each regrouping a library call of its own.
  enum class Call { kGroup, kExplain, kExplainImpact };

  // Loads and prepares the library and reads its schema, which stays the same from then on.
  // An answer of `max_response_bytes` or more is not fetched. False with `error` set.
  bool Open(const std::string& library, const std::string& reference, std::size_t max_response_bytes,
            std::string& error);

  const std::string& schema() const { return schema_; }
  bool has_explain() const { return host_.has_explain(); }

  // The answer to one request body: the library's document (200), or an error: 400 for a
  // body that is not a JSON object with a "Group" string (the library would answer "{}"),
  // 503 for explain without VelmarExplain, 413 for an answer over the limit, 500 when the
  // library gave none. REQUIRES: Open() returned true.
  ServeAnswer Ask(Call call, const std::string& request);

 private:
  host::PluginHost host_;
  std::string schema_;
  std::vector<host::MethodSchema> methods_;  // read from schema_ by Open()
};

}  // namespace velmar::cli
