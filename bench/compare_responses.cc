// velmar_compare: answers two builds of the library give, byte for byte. The built
// libvelmar.so and the one given with --library are loaded side by side (each in a link
// namespace of its own, so that neither sees the other's symbols), both are prepared on the
// same reference folder, and every request of the given files goes to both through
// CS_Process and VelmarExplain. The first differing byte ends the run with a nonzero exit,
// naming the file, the line, the method and the byte.
//
//   velmar_compare --library=OLD/libvelmar.so --reference=DIR [--all-methods] FILE...
//
// With --all-methods each request is also sent under every method code and an unknown one
// (its "Group" replaced), so that a request meets the methods it was not written for.
//
// With --explain=response the explain documents are not compared whole (for two builds whose
// traces differ on purpose): each must be valid JSON and begin with {"Response": followed by
// its own library's CS_Process answer, byte for byte, and a member after it; the
// CS_Process answers themselves are compared as always. --explain=whole is the default.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "velmar/velmar.h"

namespace {

// Large enough for the explain document of any generated request; a response that does not
// fit is reported, so that a comparison never passes on cut text.
constexpr std::size_t kCapacity = std::size_t{64} << 20;

constexpr const char* kMethodCodes[] = {"APC", "ACC", "PCC", "NCC", "NAC", "EM", "NRD", "XYZ"};

struct Library {
  std::string path;
  PrepareFn prepare = nullptr;
  ProcessFn process = nullptr;
  ExplainFn explain = nullptr;
  SchemaFn schema = nullptr;
  TextFn prepare_error = nullptr;
  PrepareReportFn prepare_report = nullptr;
};

bool Load(const std::string& path, Library& library) {
  // A namespace of its own: two copies of the same library would otherwise share symbols.
  void* handle = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "velmar_compare: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  library.path = path;
  library.prepare = reinterpret_cast<PrepareFn>(dlsym(handle, "CS_Prepare"));
  library.process = reinterpret_cast<ProcessFn>(dlsym(handle, "CS_Process"));
  library.explain = reinterpret_cast<ExplainFn>(dlsym(handle, "VelmarExplain"));
  library.schema = reinterpret_cast<SchemaFn>(dlsym(handle, "CS_GetSchema"));
  library.prepare_error = reinterpret_cast<TextFn>(dlsym(handle, "VelmarPrepareError"));
  library.prepare_report = reinterpret_cast<PrepareReportFn>(dlsym(handle, "VelmarPrepareReport"));
  if (library.prepare == nullptr || library.process == nullptr || library.schema == nullptr) {
    std::fprintf(stderr, "velmar_compare: %s lacks CS_Prepare, CS_Process or CS_GetSchema\n",
                 path.c_str());
    return false;
  }
  return true;
}

struct Answer {
  std::int32_t result = 0;
  std::string_view text;
};

// Compares two answers; prints where they part and returns false when they do.
bool Same(const char* what, const std::string& where, const Answer& built, const Answer& given) {
  if (built.result == given.result && built.text == given.text) return true;
  std::size_t at = 0;
  while (at < built.text.size() && at < given.text.size() && built.text[at] == given.text[at]) ++at;
  const std::size_t from = at < 60 ? 0 : at - 60;
  std::fprintf(stderr,
               "velmar_compare: %s of %s differs at byte %zu (results %d and %d, lengths %zu "
               "and %zu)\n  built: ...%.*s\n  given: ...%.*s\n",
               what, where.c_str(), at, built.result, given.result, built.text.size(),
               given.text.size(), static_cast<int>(std::min<std::size_t>(built.text.size() - from, 160)),
               built.text.data() + from,
               static_cast<int>(std::min<std::size_t>(given.text.size() - from, 160)),
               given.text.data() + from);
  return false;
}

// The text a call wrote: its length figure says L + 1 when the L characters fit.
Answer Written(std::int32_t result, const std::vector<char>& buffer) {
  const std::size_t length = result > 0 ? static_cast<std::size_t>(result) - 1 : 0;
  return {result, std::string_view(buffer.data(), length)};
}

bool Fits(const char* what, const std::string& where, std::int32_t result) {
  if (result > 0 && static_cast<std::size_t>(result) < kCapacity) return true;
  std::fprintf(stderr, "velmar_compare: %s of %s does not fit %zu bytes (result %d)\n", what,
               where.c_str(), kCapacity, result);
  return false;
}

// `request` with its "Group" value replaced by `code`; unchanged when it has none.
std::string WithGroup(const std::string& request, std::string_view code) {
  const std::string key = "\"Group\":\"";
  const std::size_t start = request.find(key);
  if (start == std::string::npos) return request;
  const std::size_t value = start + key.size();
  const std::size_t end = request.find('"', value);
  if (end == std::string::npos) return request;
  return request.substr(0, value) + std::string(code) + request.substr(end);
}

// An explain document holding `response` as its "Response": valid JSON, and that very text
// right after {"Response": and before the next member. Prints why not and returns false.
bool HoldsResponse(const char* which, const std::string& where, std::string_view document,
                   std::string_view response) {
  const std::string head = "{\"Response\":" + std::string(response) + ",";
  if (!document.starts_with(head)) {
    std::fprintf(stderr, "velmar_compare: VelmarExplain of %s (%s library): \"Response\" is not its CS_Process answer\n",
                 where.c_str(), which);
    return false;
  }
  rapidjson::Document parsed;
  parsed.Parse<rapidjson::kParseIterativeFlag>(document.data(), document.size());
  if (parsed.HasParseError() || !parsed.IsObject()) {
    std::fprintf(stderr, "velmar_compare: VelmarExplain of %s (%s library) is not a JSON object (at byte %zu)\n",
                 where.c_str(), which, parsed.GetErrorOffset());
    return false;
  }
  return true;
}

class Comparison {
 public:
  Comparison(const Library& built, const Library& given, bool whole_explain)
      : built_(built), given_(given), whole_explain_(whole_explain), a_(kCapacity), b_(kCapacity) {}

  bool Prepare(const std::string& folder) {
    const bool built_ok = built_.prepare(folder.c_str());
    const bool given_ok = given_.prepare(folder.c_str());
    const std::string where = "the preparation on " + folder;
    if (built_ok != given_ok) {
      std::fprintf(stderr, "velmar_compare: %s: CS_Prepare answered %d and %d\n", where.c_str(),
                   built_ok, given_ok);
      return false;
    }
    if (built_.prepare_error && given_.prepare_error &&
        !Same("VelmarPrepareError", where, {0, built_.prepare_error()}, {0, given_.prepare_error()})) {
      return false;
    }
    if (built_.prepare_report && given_.prepare_report &&
        !Same("VelmarPrepareReport", where, {0, built_.prepare_report()},
              {0, given_.prepare_report()})) {
      return false;
    }
    const std::int32_t x = built_.schema(a_.data(), kCapacity);
    const std::int32_t y = given_.schema(b_.data(), kCapacity);
    return Fits("the schema", where, x) && Same("the schema", where, Written(x, a_), Written(y, b_));
  }

  bool Request(const std::string& request, const std::string& where) {
    ++requests_;
    std::int32_t x = built_.process(0, request.c_str(), a_.data(), kCapacity);
    std::int32_t y = given_.process(0, request.c_str(), b_.data(), kCapacity);
    if (!Fits("CS_Process", where, x) || !Same("CS_Process", where, Written(x, a_), Written(y, b_))) {
      return false;
    }
    if (built_.explain == nullptr || given_.explain == nullptr) return true;
    const std::string response(Written(x, a_).text);
    x = built_.explain(request.c_str(), a_.data(), kCapacity);
    y = given_.explain(request.c_str(), b_.data(), kCapacity);
    if (!Fits("VelmarExplain", where, x) || !Fits("VelmarExplain", where, y)) return false;
    if (!whole_explain_) {
      // The two responses are the same already: each document must hold its own.
      return HoldsResponse("built", where, Written(x, a_).text, response) &&
             HoldsResponse("given", where, Written(y, b_).text, response);
    }
    return Same("VelmarExplain", where, Written(x, a_), Written(y, b_));
  }

  std::size_t requests() const { return requests_; }

 private:
  const Library& built_;
  const Library& given_;
  bool whole_explain_;
  std::vector<char> a_;
  std::vector<char> b_;
  std::size_t requests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string given_path;
  std::string reference;
  bool all_methods = false;
  bool whole_explain = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--library=")) {
      given_path = arg.substr(10);
    } else if (arg.starts_with("--reference=")) {
      reference = arg.substr(12);
    } else if (arg == "--all-methods") {
      all_methods = true;
    } else if (arg == "--explain=whole" || arg == "--explain=response") {
      whole_explain = arg == "--explain=whole";
    } else if (arg == "--help" || arg == "-h" || arg.starts_with("--")) {
      std::fprintf(arg.starts_with("--h") || arg == "-h" ? stdout : stderr,
                   "Usage: velmar_compare --library=OTHER/libvelmar.so --reference=DIR "
                   "[--all-methods] [--explain=whole|response] REQUESTS.jsonl...\n"
                   "Prepares the built library and OTHER on DIR and sends every request (one "
                   "per line) to both through CS_Process and VelmarExplain; fails at the first "
                   "byte in which their answers differ, naming the request. --all-methods also "
                   "sends each request under every method code and an unknown one. "
                   "--explain=response compares of the explain documents only their \"Response\" "
                   "(each must be its library's CS_Process answer) and that each is valid JSON; "
                   "whole (the default) compares them byte for byte.\n");
      return arg.starts_with("--h") || arg == "-h" ? 0 : 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (given_path.empty() || reference.empty() || files.empty()) {
    std::fprintf(stderr, "velmar_compare: give --library=, --reference= and request files (--help)\n");
    return 2;
  }
  if (reference.back() != '/') reference += '/';

  Library built;
  Library given;
  if (!Load(VELMAR_LIBRARY_PATH, built) || !Load(given_path, given)) return 2;
  if (given.explain == nullptr) {
    std::fprintf(stderr, "velmar_compare: %s has no VelmarExplain: explain documents not compared\n",
                 given_path.c_str());
  }
  Comparison comparison(built, given, whole_explain);
  if (!comparison.Prepare(reference)) return 1;

  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "velmar_compare: cannot read %s\n", file.c_str());
      return 2;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
      if (line.empty()) continue;
      const std::string where = file + " line " + std::to_string(number);
      if (!comparison.Request(line, where)) return 1;
      if (!all_methods) continue;
      for (const char* code : kMethodCodes) {
        if (!comparison.Request(WithGroup(line, code), where + " as " + code)) return 1;
      }
    }
  }
  std::printf("velmar_compare: %zu requests on %s, answers the same (built %s, given %s)\n",
              comparison.requests(), reference.c_str(), VELMAR_LIBRARY_PATH, given_path.c_str());
  return 0;
}
