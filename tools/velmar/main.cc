// velmar: the command-line host. Loads libvelmar.so with dlopen, talks to it only through
// its exported entry points, and groups JSON Lines files with it.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "explain_command.h"
#include "group_command.h"
#include "host/json_text.h"
#include "host/plugin_host.h"
#include "line_source.h"
#include "output/output_file.h"
#include "serve_command.h"

namespace {

using velmar::host::PluginHost;

constexpr char kFooter[] = R"(Input of `velmar group`, chosen by --format (default: csv for a file named *.csv,
else jsonl):
JSON Lines, one record per line:
  {"Group":"EM","Spell":{...}}   a whole request, sent as it stands; with --method, its
                                 "Group" must be the method given
  {"Spell":{...},...}            a request without its method: "Group" is taken from
                                 --method, the other members are kept
  {"Id":...,"Episodes":[...]}    a bare spell: sent as the "Spell" of a request
Every input line gives exactly one output line, in input order: the plug-in's response, or
  {"Error":"line N: <reason>[: <detail>]","Line":N}
for a line that could not be sent (not valid JSON, not a request, a "Group" other than
--method, a blank line). Processing goes on after such a line.
CSV (RFC 4180), one row per episode under a header row, the rows of a spell next to each
other under the spell key column (a key that comes back after other spells gets error rows:
sort the extract by it); --method is required. Each output row is the input row as
it was, then the method's output items (episode, then spell level), the valid flags and an
Errors column. A malformed row gives a row with its error in its place; the run goes on.

Exit status: 0 when the command did its work (error lines included), 1 when the library,
the reference folder, the mapping, the input, a worker or the output failed, or the library
failed on a request (its error line says so), 2 for wrong arguments.)";

void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// The limits of what velmar reads and fetches, for the commands that read lines.
void AddLimitOptions(CLI::App& command, std::size_t& max_line_bytes, std::size_t& max_response_bytes) {
  command.add_option("--max-line-bytes", max_line_bytes,
                     "Longest input line (and CSV record) read, its line break included; a longer\n"
                     "one gets an error line or row, and reading goes on at the next line feed.\n"
                     "Units k, M, G (of 1024) may follow the number. Default 64M, at most 1G")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::size_t{1}, velmar::cli::kLargestMaxLineBytes));
  command.add_option("--max-response-bytes", max_response_bytes,
                     "Longest answer of the library fetched; a request whose answer is as long or\n"
                     "longer gets an error line or row. Default 256M (an answer cannot be 2G or more)")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 31));
}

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

// Prepares, and says on standard error what the preparation did without, or why it failed.
bool PrepareOrExplain(PluginHost& host, const std::string& reference) {
  std::string error;
  const bool prepared = host.Prepare(reference, error);
  if (!prepared) Fail(error);
  std::cerr << velmar::host::ReportAsWarnings("velmar", host.PrepareReport());
  return prepared;
}

int RunPrepare(PluginHost& host, const std::string& reference) {
  if (!PrepareOrExplain(host, reference)) return 1;
  std::printf("prepared from %s\n", reference.c_str());
  return 0;
}

// The schema document re-indented; the library itself writes it without white space.
bool PrettySchema(const std::string& schema, std::string& pretty) {
  rapidjson::Document document;
  if (!velmar::host::ParseJson(schema, document)) return false;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  velmar::host::WriteJson(document, writer);
  pretty.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

int RunSchema(PluginHost& host, const std::string& reference, const std::string& output,
              bool pretty) {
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
  if (pretty && !PrettySchema(schema, schema)) {
    Fail("the library's schema is not valid JSON");
    return 1;
  }
  velmar::tools::OutputFile out;
  std::string error;
  if (!out.Open(output, error)) {
    Fail(error);
    return 1;
  }
  std::fprintf(out.stream(), "%s\n", schema.c_str());
  if (!out.Commit(error)) {
    Fail(error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::string library = PluginHost::DefaultLibraryPath();
  std::string reference = PluginHost::DefaultReferenceFolder();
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
      "group", "Group a JSON Lines file (one request per line in, one response per line out) or a\n"
               "CSV extract (one row per episode in, the row and its results out).\n"
               "A progress line is shown on stderr when it is a terminal, and a summary at the end");
  group->add_option("-m,--method", group_options.method,
                    "Grouping method code (APC, ACC, PCC, NCC, NAC, EM, NRD) for lines without a\n"
                    "\"Group\"; lines with a different \"Group\" get an error line. Without it,\n"
                    "every line must be a whole request and is sent with its own \"Group\"");
  group->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  group->add_option("INPUT", group_options.input, "JSON Lines or CSV input; - or none: standard input");
  group->add_option("-o,--output", group_options.output,
                    "Output file, replaced only when the run is complete (a device, a pipe or\n"
                    "/dev/stdout is written straight; a symlink's target is replaced);\n"
                    "- or none: standard output");
  group->add_flag("-q,--quiet", group_options.quiet,
                 "No progress line, no summary and no preparation report on stderr");
  group->add_option("-f,--format", group_options.format,
                    "Input format: jsonl or csv; default: csv for a file named *.csv, else jsonl")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  group->add_option("-c,--columns", group_options.columns,
                    "CSV: a TOML column mapping over the built-in one (see the README)");
  group->add_flag("--raw-codes", group_options.raw_codes,
                  "CSV: send diagnosis and procedure codes as they stand (no dots removed, no\n"
                  "upper-casing, no filler after a three-character ICD-10 code removed)");
  group->add_flag("--show-sent", group_options.show_sent,
                  "CSV: end each row with the values sent for it after mapping and normalisation\n"
                  "(Sent_Id, Sent_<item>; a list's values joined by ;)");
  group->add_option("-j,--jobs", group_options.jobs,
                    "Grouping threads, all on the one library loaded and prepared once (or worker\n"
                    "processes with --processes); 1: velmar groups by itself. Default: one per core")
      ->check(CLI::PositiveNumber);
  group->add_flag("--processes", group_options.processes,
                  "Run the jobs as worker processes, each loading and preparing the library, in\n"
                  "place of threads (a fault in the library then ends one worker, and the run)");
  group->add_option("--chunk-rows", group_options.chunk_rows,
                    "Records per piece of work handed to a job (whole spells; default 256)")
      ->check(CLI::PositiveNumber);
  group->add_flag("--stats", group_options.stats,
                  "After the summary, the peak memory of velmar (and of its largest worker process)\n"
                  "and, for threads, where their time went");
  AddLimitOptions(*group, group_options.max_line_bytes, group_options.max_response_bytes);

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
  std::string schema_output;
  bool schema_pretty = false;
  schema->add_option("-o,--output", schema_output,
                     "Output file, replaced only when complete (a device or a pipe is written\n"
                     "straight); - or none: standard output");
  schema->add_flag("--pretty", schema_pretty, "Indent the document (the plug-in writes it compact)");

  velmar::cli::ExplainOptions explain_options;
  CLI::App* explain = app.add_subcommand(
      "explain", "Explain why each record of a request got its HRG: the stages that ran, the trigger\n"
                 "lookups with the gates and rules tried, the items written and the errors raised,\n"
                 "as a tree (in colour on a terminal) or, with --json, the library's document");
  explain->add_option("-m,--method", explain_options.method,
                      "Grouping method code for lines without a \"Group\" (as for velmar group)");
  explain->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  explain->add_option("INPUT", explain_options.input, "JSON Lines input; - or none: standard input");
  explain->add_flag("--json", explain_options.json,
                    "Print the explain document itself, one line per request");
  explain->add_flag("--all-writes", explain_options.all_writes,
                    "Also show the writes of GateTriggerField and GateTriggerPos");
  AddLimitOptions(*explain, explain_options.max_line_bytes, explain_options.max_response_bytes);

  velmar::cli::ServeOptions serve_options;
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve a local web page to group and explain one record at a time, with its JSON\n"
               "API (GET /api/schema, POST /api/group, POST /api/explain)");
  serve->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  serve->add_option("-p,--port", serve_options.port, "TCP port; 0: any free port (the one chosen is printed)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serve->add_option("--bind", serve_options.bind,
                    "Address to listen on. Anything but a loopback address lets every machine that\n"
                    "can reach it group records and read the answers (no authentication, plain HTTP)")
      ->capture_default_str();
  serve->add_option("--allow-host", serve_options.allow_hosts,
                    "Also answer requests that name this host name or address (no port; repeatable).\n"
                    "Requests naming a host other than localhost, 127.0.0.1, [::1], the --bind address\n"
                    "and these are refused, so that no web page can reach the server under its own name");
  serve->add_option("--max-response-bytes", serve_options.max_response_bytes,
                    "Longest answer the library may give; a longer one is refused with 413")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  serve->add_option("--timeout", serve_options.timeout_seconds,
                    "Seconds a connection may stay idle, a client may take to send a whole request,\n"
                    "and to take a whole answer")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (explain->parsed()) {
    explain_options.library = library;
    explain_options.reference = reference;
    return velmar::cli::RunExplain(explain_options);
  }
  if (serve->parsed()) {
    serve_options.library = library;
    serve_options.reference = reference;
    return velmar::cli::RunServe(serve_options);
  }
  if (group->parsed()) {
    group_options.reference = reference;
    group_options.library = library;
    return velmar::cli::RunGroup(group_options);
  }
  PluginHost host;
  if (!LoadLibrary(host, library)) return 1;
  if (info->parsed()) return RunInfo(host, library);
  if (prepare->parsed()) return RunPrepare(host, reference);
  return RunSchema(host, reference, schema_output, schema_pretty);
}
