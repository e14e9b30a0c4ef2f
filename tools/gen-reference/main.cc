// gen-reference: writes a synthetic reference set of a real set's size (at scale 1) and
// grouping requests for every method it knows, for the benchmarks and the tests. The same
// scale and seed always give the same files.
#include <cstdint>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "generator.h"
#include "velmar/build_settings.h"

int main(int argc, char** argv) {
  CLI::App app(
      "Generates a synthetic reference set (the six enciphered .csv.enc files, enciphered\n"
      "with the build's key) and grouping requests (requests/<method>.jsonl) that match it.\n"
      "At scale 1 the set has the size of a real one: 20,000 diagnosis and 12,000 procedure\n"
      "codes, 250,000 trigger, 300,000 list, 50,000 rule, 20,000 validation and 5,000\n"
      "combination records.",
      "gen-reference");
  velmar::gen::GeneratorOptions options;
  app.add_option("--out", options.out, "folder to write to (created when missing)")->required();
  app.add_option("--scale", options.scale, "size relative to a real reference set")
      ->check(CLI::Range(0.001, 10.0))
      ->capture_default_str();
  app.add_option("--seed", options.seed, "seed of the random choices")->capture_default_str();
  app.add_flag("--plain", options.write_plain, "also write the plain files into OUT/plain");
  CLI11_PARSE(app, argc, argv);

  const velmar::gen::GeneratorResult result =
      velmar::gen::Generate(options, velmar::build::kReferenceKey);
  if (!result.ok) {
    std::cerr << "gen-reference: " << result.error << "\n";
    return 1;
  }
  for (const velmar::gen::GeneratedFile& file : result.files) {
    std::cout << "  " << file.name << std::string(32 - std::min<std::size_t>(file.name.size(), 31), ' ')
              << file.records << " records, " << file.bytes << " bytes\n";
  }
  return 0;
}
