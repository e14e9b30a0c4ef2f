// velmar: the command-line host. Loads libvelmar.so with dlopen, talks to it only through
// its exported entry points, and groups JSON Lines files with it.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "group_command.h"
#include "host/plugin_host.h"

namespace {

using velmar::host::PluginHost;

constexpr char kFooter[] = R"(Input lines of `velmar group` (JSON Lines, one record per line):
  {"Group":"EM","Spell":{...}}   a whole request, sent as it stands; with --method, its
                                 "Group" must be the method given
  {"Spell":{...},...}            a request without its method: "Group" is taken from
                                 --method, the other members are kept
  {"Id":...,"Episodes":[...]}    a bare spell: sent as the "Spell" of a request
Every input line gives exactly one output line, in input order: the plug-in's response, or
  {"Error":"line N: <reason>[: <detail>]","Line":N}
for a line that could not be sent (not valid JSON, not a request, a "Group" other than
--method, a blank line). Processing goes on after such a line.

Exit status: 0 when the command did its work (error lines included), 1 when the library,
the reference folder, the input or the output failed, 2 for wrong arguments.)";

void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

bool LoadLibrary(PluginHost& host, const std::string& path) {
  std::string error;
  if (host.Load(path, error)) return true;
  Fail(error);
  return false;
}

int RunInfo(PluginHost& host, const std::string& library) {
  const PluginInfo info = host.Info();
  std::printf("Library            %s\n", library.c_str());
  std::printf("GetVersion         %d\n", host.Version());
  std::printf("Info               version %lld, plug-in \"%s\", class \"%s\", protocol \"%s\", description \"%s\"\n",
              static_cast<long long>(info.version), info.plugin_name, info.class_name, info.protocol,
              info.description);
  std::printf("CS_PluginName      %s\n", host.PluginName());
  std::printf("CS_ProtocolFormat  %s\n", host.ProtocolFormat());
  std::printf("CS_Description     %s\n", host.Description());
  std::printf("CS_VersionMjr      %d\n", host.VersionMajor());
  std::printf("CS_VersionMnr      %d\n", host.VersionMinor());
  std::printf("CS_GetSchema       %s\n", host.has_schema() ? "exported" : "not exported");
  return 0;
}

bool PrepareOrExplain(PluginHost& host, const std::string& reference) {
  std::string error;
  if (host.Prepare(reference, error)) return true;
  Fail(error);
  return false;
}

int RunPrepare(PluginHost& host, const std::string& reference) {
  if (!PrepareOrExplain(host, reference)) return 1;
  std::printf("prepared from %s\n", reference.c_str());
  return 0;
}

int RunSchema(PluginHost& host, const std::string& reference) {
  if (!host.has_schema()) {
    Fail("the library does not export CS_GetSchema");
    return 1;
  }
  if (!PrepareOrExplain(host, reference)) return 1;
  std::string schema;
  if (!host.Schema(schema)) {
    Fail("the library gave no schema");
    return 1;
  }
  std::printf("%s\n", schema.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::string exe_dir = PluginHost::ExecutableDirectory();
  std::string library = PluginHost::DefaultLibraryPath();
  std::string reference = exe_dir + "reference/";
  velmar::cli::GroupOptions group_options;

  CLI::App app("velmar: groups hospital activity with the Velmar plug-in (libvelmar.so), loaded\n"
               "with dlopen and used only through its exported entry points.",
               "velmar");
  app.footer(kFooter);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("-l,--library", library, "The plug-in to load")
      ->envname("VELMAR_LIBRARY")
      ->capture_default_str();

  CLI::App* group = app.add_subcommand(
      "group", "Group a JSON Lines file: one request per line in, one response per line out.\n"
               "A progress line is shown on stderr when it is a terminal, and a summary at the end");
  group->add_option("-m,--method", group_options.method,
                    "Grouping method code (APC, ACC, PCC, NCC, NAC, EM, NRD) for lines without a\n"
                    "\"Group\"; lines with a different \"Group\" get an error line. Without it,\n"
                    "every line must be a whole request and is sent with its own \"Group\"");
  group->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  group->add_option("INPUT", group_options.input, "JSON Lines input; - or none: standard input");
  group->add_option("-o,--output", group_options.output,
                    "Output file, written to a temporary file beside it and renamed into place\n"
                    "when complete; - or none: standard output");
  group->add_flag("-q,--quiet", group_options.quiet, "No progress line and no summary on stderr");

  CLI::App* info = app.add_subcommand("info", "Print the plug-in's identity (its identity entry points)");

  CLI::App* prepare = app.add_subcommand(
      "prepare", "Prepare the plug-in from a reference folder and report success or why it failed");
  prepare->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();

  CLI::App* schema = app.add_subcommand("schema", "Prepare the plug-in and print its schema document");
  schema->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  PluginHost host;
  if (!LoadLibrary(host, library)) return 1;
  if (info->parsed()) return RunInfo(host, library);
  if (prepare->parsed()) return RunPrepare(host, reference);
  if (schema->parsed()) return RunSchema(host, reference);
  group_options.reference = reference;
  return velmar::cli::RunGroup(host, group_options);
}
