// velmar: the command-line host. Loads libvelmar.so through its exported entry points only
// and sends it requests read as JSON Lines, one response per line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

void Usage(std::ostream& out) {
  out << "usage: velmar [--library PATH] [--reference DIR] FILE...\n"
         "  Sends every line of each FILE (JSON Lines, one request per line) to the\n"
         "  plug-in and prints one response per line, in input order.\n"
         "  --library PATH   the plug-in to load (default: libvelmar.so beside velmar)\n"
         "  --reference DIR  prepare the plug-in from the reference files in DIR first\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string library = velmar::host::PluginHost::DefaultLibraryPath();
  std::string reference;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    }
    if ((arg == "--library" || arg == "--reference") && i + 1 < argc) {
      (arg == "--library" ? library : reference) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "velmar: unknown option " << arg << "\n";
      Usage(std::cerr);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    Usage(std::cerr);
    return 2;
  }

  velmar::host::PluginHost host;
  std::string error;
  if (!host.Load(library, error)) {
    std::cerr << "velmar: " << error << "\n";
    return 1;
  }
  if (!reference.empty() && !host.Prepare(reference)) {
    std::cerr << "velmar: preparing from " << reference << " failed: " << host.PrepareError() << "\n";
    return 1;
  }

  int status = 0;
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "velmar: cannot open " << file << "\n";
      status = 1;
      continue;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::cout << host.Process(line.c_str()) << "\n";
    }
  }
  return status;
}
