// velmar-soak: sends many requests through one loaded libvelmar.so, across every method
// its schema lists and a set of hostile requests, and reports the process's resident
// memory at regular counts. Memory must stay flat once warmed up: the exit status is 1
// when, after the first report, the highest figure exceeds the lowest by more than 5%.
//
//   velmar-soak LIBRARY REFERENCE_FOLDER SAMPLES_DIR [REQUESTS [EVERY]]
//
// REQUESTS defaults to 1,000,000 and EVERY to 100,000. Requests are drawn in a fixed
// pseudo-random order with a fixed seed, so runs are comparable.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "velmar/velmar.h"

namespace {

namespace fs = std::filesystem;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

template <typename Fn>
Fn Resolve(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "velmar-soak: the library has no %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<Fn>(symbol);
}

// The method codes the schema lists: "SpellEpisode", "Modes", each with its "Name".
std::vector<std::string> SchemaMethods(SchemaFn schema) {
  std::vector<char> text(static_cast<std::size_t>(schema(nullptr, 0)) + 1);
  schema(text.data(), text.size());
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.data());  // as the library parses
  std::vector<std::string> codes;
  if (document.HasParseError() || !document.IsObject()) return codes;
  const auto spell_episode = document.FindMember("SpellEpisode");
  if (spell_episode == document.MemberEnd() || !spell_episode->value.IsObject()) return codes;
  const auto modes = spell_episode->value.FindMember("Modes");
  if (modes == spell_episode->value.MemberEnd() || !modes->value.IsArray()) return codes;
  for (const auto& mode : modes->value.GetArray()) {
    if (mode.IsObject() && mode.HasMember("Name") && mode["Name"].IsString()) {
      codes.emplace_back(mode["Name"].GetString());
    }
  }
  return codes;
}

std::vector<std::string> SampleLines(const fs::path& dir) {
  std::vector<std::string> lines;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

// Requests no method should choke on: wrong shapes, unknown codes, cut texts, oversized
// items, too many episodes, deep nesting and bytes that are not text.
std::vector<std::string> HostileRequests(const std::vector<std::string>& methods,
                                         const std::vector<std::string>& samples) {
  std::vector<std::string> hostile = {
      "", "{", "}", "[]", "null", "\"Group\"", "{\"Group\":1}", "{\"Group\":\"APC\"}",
      "{\"Group\":\"NOPE\",\"Spell\":{\"Episodes\":[{\"Id\":\"1\"},{\"Id\":\"2\"}]}}",
      "{\"Group\":\"apc\",\"Spell\":{}}", "{\"Group\":\"\",\"Spell\":{\"Episodes\":[]}}",
      std::string(5000, '[') + std::string(5000, ']'),
      "{\"Group\":\"EM\",\"Spell\":{\"Episodes\":[{\"Invest\":[1,null,{},[]],\"Age\":25}]}}",
      std::string("{\"Group\":\"ACC\",\"Spell\":{\"Id\":\"\xff\xfe\x01\"}}"),
  };
  for (const std::string& code : methods) {
    const std::string head = "{\"Group\":\"" + code + "\",";
    hostile.push_back(head + "\"Spell\":{\"Episodes\":[{}]}}");
    hostile.push_back(head + "\"Spell\":{\"Episodes\":[]}}");
    hostile.push_back(head + "\"Spell\":[]}");
    hostile.push_back(head + "\"Spell\":{\"Episodes\":{}}}");
    hostile.push_back(head + "\"Spell\":{\"Episodes\":[1,\"x\",null]}}");
    hostile.push_back(head + "\"ExtraSpellItems\":[\"HRG\",\"HRG\",1,\"Nope\"],"
                             "\"ExtraEpisodeItems\":[\"Procedure\",\"Id\"],\"MaxErrors\":{},"
                             "\"Spell\":{\"Episodes\":[{\"Id\":\"a\"}]}}");
    // A long item and a long list of codes.
    std::string list;
    for (int i = 0; i < 500; ++i) list += (i ? ",\"" : "\"") + std::string("A01") + std::to_string(i % 10) + "\"";
    hostile.push_back(head + "\"Spell\":{\"Episodes\":[{\"Id\":\"" + std::string(20000, 'x') +
                      "\",\"Procedure\":[" + list + "],\"Diagnosis\":[" + list + "],\"Age\":\"-99999999999\"}]}}");
    // More episodes than any method allows.
    std::string episodes;
    for (int i = 0; i < 120; ++i) {
      episodes += (i ? "," : "") + std::string("{\"Id\":\"E") + std::to_string(i) + "\",\"Age\":\"" + std::to_string(i) + "\"}";
    }
    hostile.push_back(head + "\"Spell\":{\"Id\":\"S\",\"Episodes\":[" + episodes + "]}}");
  }
  // Every sample cut at a few points.
  for (const std::string& sample : samples) {
    for (std::size_t cut : {sample.size() / 3, sample.size() / 2, sample.size() - 1}) {
      hostile.push_back(sample.substr(0, cut));
    }
  }
  return hostile;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: velmar-soak LIBRARY REFERENCE_FOLDER SAMPLES_DIR [REQUESTS [EVERY]]\n");
    return 2;
  }
  const long total = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 1000000;
  const long every = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 100000;
  if (total <= 0 || every <= 0) {
    std::fprintf(stderr, "velmar-soak: REQUESTS and EVERY must be positive\n");
    return 2;
  }

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "velmar-soak: %s\n", dlerror());
    return 1;
  }
  auto prepare = Resolve<PrepareFn>(library, "CS_Prepare");
  auto process = Resolve<ProcessFn>(library, "CS_Process");
  auto schema = Resolve<SchemaFn>(library, "CS_GetSchema");
  std::string folder = argv[2];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!prepare(folder.c_str())) {
    std::fprintf(stderr, "velmar-soak: preparation from %s failed: %s\n", folder.c_str(),
                 Resolve<TextFn>(library, "VelmarPrepareError")());
    return 1;
  }

  const std::vector<std::string> methods = SchemaMethods(schema);
  if (methods.empty()) {
    std::fprintf(stderr, "velmar-soak: the schema lists no method\n");
    return 1;
  }
  const std::vector<std::string> samples = SampleLines(argv[3]);
  std::vector<std::string> pool = samples;
  const std::vector<std::string> hostile = HostileRequests(methods, samples);
  pool.insert(pool.end(), hostile.begin(), hostile.end());
  std::printf("methods:");
  for (const std::string& code : methods) std::printf(" %s", code.c_str());
  std::printf("\nrequest pool: %zu samples, %zu hostile\n", samples.size(), hostile.size());

  // Mostly an ample buffer; now and then one that cuts the response, one below the minimum
  // or none at all, and a null request.
  std::mt19937 random(12);
  std::vector<char> buffer(1 << 20);
  const std::uint64_t capacities[] = {buffer.size(), buffer.size(), buffer.size(), buffer.size(),
                                      buffer.size(), buffer.size(), 300, 256, 255, 0};
  std::vector<long> figures;
  const auto start = std::chrono::steady_clock::now();
  std::printf("%12s %12s %10s\n", "requests", "RSS KiB", "seconds");
  for (long n = 1; n <= total; ++n) {
    const std::string& request = pool[random() % pool.size()];
    const std::uint64_t capacity = capacities[random() % std::size(capacities)];
    const bool null_request = random() % 1000 == 0;
    process(0, null_request ? nullptr : request.c_str(), capacity == 0 ? nullptr : buffer.data(), capacity);
    if (n % every == 0) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      figures.push_back(ResidentKiB());
      std::printf("%12ld %12ld %10.1f\n", n, figures.back(), seconds);
      std::fflush(stdout);
    }
  }
  if (figures.size() < 2) return 0;
  // The first report is the warm-up.
  const auto [low, high] = std::minmax_element(figures.begin() + 1, figures.end());
  const double growth = 100.0 * static_cast<double>(*high - *low) / static_cast<double>(*low);
  std::printf("after warm-up: lowest %ld KiB, highest %ld KiB, spread %.2f%%\n", *low, *high, growth);
  if (growth > 5.0) {
    std::printf("velmar-soak: resident memory is not flat\n");
    return 1;
  }
  return 0;
}
