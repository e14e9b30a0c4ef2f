// velmar: the command-line host. Loads libvelmar.so with dlopen, talks to it only through
// its exported entry points, and groups JSON Lines files with it.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "compare_command.h"
#include "explain_command.h"
#include "group_command.h"
#include "host/json_text.h"
#include "host/plugin_host.h"
#include "line_source.h"
#include "output/output_file.h"
#include "serve_command.h"

namespace {

using velmar::host::PluginHost;

// Appended to the help footers of the main command and of every subcommand but compare, which
// brings its own footer. It is a promise to scripts: main returns 2 for a command line it cannot
// parse and for a count ReadCount refuses, and the Run functions below return 1 for a failure at
// work. Change a status in one place and this text must follow.
constexpr char kExitStatus[] = R"(Exit status: 0 when the command did its work (error lines included), 1 when the library,
the reference folder, the mapping, the input, a worker or the output failed, or the library
failed on a request (its error line says so), 2 for wrong arguments.)";

// Ends without a line break, so main puts a blank line between it and kExitStatus.
constexpr char kMainFooter[] = R"(Run velmar SUBCOMMAND --help for the options of each command; the README documents them all.)";

// Help for the formats velmar group reads. The three JSON Lines shapes are the ones ReadLine tells
// apart, in the same order of precedence: "Group" first, then "Spell", then an "Episodes" member.
// The error line shown is what ErrorLine writes. A change to either function has to be repeated
// here. The empty line that ends the text is wanted: main appends kExitStatus straight to it, and
// without the empty line the two paragraphs would run together.
constexpr char kGroupFooter[] = R"(Input, chosen by --format (default: csv for a file named *.csv, else jsonl):
JSON Lines, one record per line:
  {"Group":"EM","Spell":{...}}   a whole request, sent as it stands; with --method, its
                                 "Group" must name the same method (in any case)
  {"Spell":{...},...}            a request without its method: "Group" is taken from
                                 --method, the other members are kept
  {"Id":...,"Episodes":[...]}    a bare spell: sent as the "Spell" of a request
Every input line gives exactly one output line, in input order: the plug-in's response, or
  {"Error":"line N: <reason>[: <detail>]","Line":N}
for a line that could not be sent (not valid JSON, not a request, a "Group" other than
--method, a blank line). Processing goes on after such a line.
CSV (RFC 4180), one row per episode under a header row, the rows of a spell next to each
other under the spell key column (a key that comes back after other spells gets error rows:
sort the extract by it); --method is required. Column names match in any case; cells are
trimmed, "82.0" is sent as 82 and codes are cleaned (--raw-codes: as they stand). Each output
row is the input row as it was, then the method's output items (episode, then spell level),
the valid flags and an Errors column (list positions counted as the columns: Diagnosis[1] is
DIAG_01). A malformed row gives a row with its error in its place; the run goes on. --impact
adds an Impact column: the codes of the row whose removal changes an HRG, a flag or a validity.
--hrg-description adds HRG_Description after HRG: the reference set's description of it.

)";

// Only writes the message; it neither exits nor sets a status, so each caller returns its own
// failure value after it. Messages go to standard error because standard output may be carrying
// the schema or other results.
void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// The limits of what velmar reads and fetches, for the commands that read lines.
void AddLimitOptions(CLI::App& command, std::size_t& max_line_bytes, std::size_t& max_response_bytes) {
  // The transform has to act before the range check: it turns "64M" into 67108864 (64 * 1024 *
  // 1024), and the range is then tested on a plain number of bytes. The false argument makes k
  // mean 1024 and not 1000. The lower bound of 1 matches what FdLineSource requires of its limit,
  // and the upper one, 1G, is 1073741824 bytes.
  command.add_option("--max-line-bytes", max_line_bytes,
                     "Longest input line (and CSV record) read, its line break included; a longer\n"
                     "one gets an error line or row, and reading goes on at the next line feed.\n"
                     "Units k, M, G (of 1024) may follow the number. Default 64M, at most 1G")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::size_t{1}, velmar::cli::kLargestMaxLineBytes));
  // The limit itself is already too long for an answer, as the help says, so the largest value
  // accepted, 2147483648 (2G), admits answers of up to 2147483647 bytes. As above, the unit is
  // resolved before the range is tested.
  command.add_option("--max-response-bytes", max_response_bytes,
                     "Longest answer of the library fetched; a request whose answer is as long or\n"
                     "longer gets an error line or row. Default 256M (an answer cannot be 2G or more)")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 31));
}

// A count option's text read as a number of 1 or more; false, with the reason on stderr,
// for anything else.
bool ReadCount(const char* option, const std::string& text, std::size_t& value) {
  // An option that was not given arrives as empty text. That is no error: value is left alone, so
  // the caller's default stands.
  if (text.empty()) return true;
  // Receives the number of characters stoull used, which is how trailing text is noticed: for
  // "12x" it becomes 2 while the text has 3 characters.
  std::size_t end = 0;
  unsigned long long number = 0;
  try {
    // Throws for text that does not start with a number and for one too large for unsigned long
    // long. Both are answered with the same message as any other bad count.
    number = std::stoull(text, &end);
  } catch (const std::exception&) {
    // Zero can never equal the size here, because empty text has already returned, so a failed
    // conversion is sure to be refused by the test below.
    end = 0;
  }
  // The digits test is needed beside the length test because stoull also takes leading white space
  // and a sign: "-1" would be read in full and wrap round to a huge count. With it, "+4", " 4" and
  // "-1" are refused, and so is "0" by the last condition, while "007" is read as 7.
  if (end != text.size() || text.find_first_not_of("0123456789") != std::string::npos || number == 0) {
    Fail(std::string(option) + " must be 1 or more (a whole number), not \"" + text + "\"");
    return false;
  }
  // Written only once the text has passed every test, so a refused count leaves the caller's value
  // as it was.
  value = static_cast<std::size_t>(number);
  return true;
}

// The plug-in option, on every command: it may stand before or after the command's name.
void AddLibraryOption(CLI::App& command, std::string& library) {
  // Each command given to this function gets an option of its own, but all of them write to the
  // one string passed in, which must therefore outlive the parsing. The default shown in the help
  // is the value the string holds at this moment, so it has to be set before the call.
  command.add_option("-l,--library", library, "The plug-in to load (libvelmar.so)")
      ->envname("VELMAR_LIBRARY")
      ->capture_default_str();
}

// Used for info, prepare and schema, which work on the host that main owns. The reason for a
// failure is already on standard error when this returns false, so the caller has only to return
// its status.
bool LoadLibrary(PluginHost& host, const std::string& path) {
  std::string error;
  if (host.Load(path, error)) return true;
  Fail(error);
  return false;
}

// Needs a loaded host but not a prepared one, which is why the info command takes no reference
// folder. It prints the identity twice over, once from the Info structure and once from the single
// entry points, so the two can be compared by eye.
int RunInfo(PluginHost& host, const std::string& library) {
  const PluginInfo info = host.Info();
  std::printf("Library            %s\n", library.c_str());
  std::printf("GetVersion         %d\n", host.Version());
  // The cast makes the argument fit %lld whatever integer type the version field has.
  std::printf("Info               version %lld, plug-in \"%s\", class \"%s\", protocol \"%s\", description \"%s\"\n",
              static_cast<long long>(info.version), info.plugin_name, info.class_name, info.protocol,
              info.description);
  std::printf("CS_PluginName      %s\n", host.PluginName());
  std::printf("CS_ProtocolFormat  %s\n", host.ProtocolFormat());
  std::printf("CS_Description     %s\n", host.Description());
  std::printf("CS_VersionMjr      %d\n", host.VersionMajor());
  std::printf("CS_VersionMnr      %d\n", host.VersionMinor());
  // A library without this entry point still loads and still answers info; RunSchema is where its
  // absence becomes an error.
  std::printf("CS_GetSchema       %s\n", host.has_schema() ? "exported" : "not exported");
  return 0;
}

// Prepares, and says on standard error what the preparation did without, or why it failed.
bool PrepareOrExplain(PluginHost& host, const std::string& reference) {
  // The report is written whether or not the preparation succeeded, since what was left out may
  // help to explain a failure. On failure the error comes first and the report's warnings after
  // it. Both go to standard error, so the schema on standard output is not mixed with them.
  std::string error;
  const bool prepared = host.Prepare(reference, error);
  if (!prepared) Fail(error);
  std::cerr << velmar::host::ReportAsWarnings("velmar", host.PrepareReport());
  return prepared;
}

// Preparing is the whole of the work: the prepared state ends with the host when main returns. The
// line on standard output appears only on success, and the reason for a failure comes from
// PrepareOrExplain.
int RunPrepare(PluginHost& host, const std::string& reference) {
  if (!PrepareOrExplain(host, reference)) return 1;
  std::printf("prepared from %s\n", reference.c_str());
  return 0;
}

// The schema document re-indented; the library itself writes it without white space.
bool PrettySchema(const std::string& schema, std::string& pretty) {
  // Both parameters may be the same string, and RunSchema calls it so. This works because pretty
  // is assigned last, after the document has been parsed and written out in full to a separate
  // buffer. When the parse fails, pretty is left untouched.
  rapidjson::Document document;
  if (!velmar::host::ParseJson(schema, document)) return false;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  // Two spaces for each level, in place of the four that rapidjson's PrettyWriter uses by default.
  writer.SetIndent(' ', 2);
  velmar::host::WriteJson(document, writer);
  // Must stay after WriteJson: when pretty is also the input, this is where the compact text is
  // overwritten.
  pretty.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

// The steps run so that each failure comes before the next cost: the missing entry point is found
// before the reference files are prepared, and the output is opened only once the final text is in
// memory. A library without a schema or a bad reference folder therefore never gets as far as the
// output file.
int RunSchema(PluginHost& host, const std::string& reference, const std::string& output,
              bool pretty) {
  if (!host.has_schema()) {
    Fail("the library does not export CS_GetSchema");
    return 1;
  }
  // The schema is asked for only after a successful preparation. PrepareOrExplain has already
  // given the reason when it returns false, so nothing is added here.
  if (!PrepareOrExplain(host, reference)) return 1;
  std::string schema;
  if (!host.Schema(schema)) {
    Fail("the library gave no schema");
    return 1;
  }
  // Validity is checked only on this path. Without --pretty the library's text is passed on as it
  // came, never parsed.
  if (pretty && !PrettySchema(schema, schema)) {
    Fail("the library's schema is not valid JSON");
    return 1;
  }
  // Opened this late so that no earlier failure touches the path the user named.
  velmar::tools::OutputFile out;
  std::string error;
  if (!out.Open(output, error)) {
    Fail(error);
    return 1;
  }
  std::fprintf(out.stream(), "%s\n", schema.c_str());
  // Success is reported only after this: the output is not complete until it has been committed,
  // and a failure here gives status 1 like the others.
  if (!out.Commit(error)) {
    Fail(error);
    return 1;
  }
  return 0;
}

}  // namespace

// Declares every option first, then parses once, then hands over to the one command chosen. The
// options are bound to local variables and to the option structures declared here, so all of these
// must live until the command returns. Nothing is loaded and no input is opened before the command
// line has been accepted.
int main(int argc, char** argv) {
  // Has to come before any use of the standard streams. From here on the C++ streams and stdio
  // buffer separately, so text sent to std::cout and to printf would not be sure to appear in the
  // order written; the functions above keep to printf for standard output and to std::cerr for
  // messages.
  std::ios::sync_with_stdio(false);
  // Both defaults must be in place before the options are declared, because capture_default_str
  // copies the current value into the help text.
  std::string library = PluginHost::DefaultLibraryPath();
  std::string reference = PluginHost::DefaultReferenceFolder();
  velmar::cli::GroupOptions group_options;

  CLI::App app("velmar: groups hospital activity with the Velmar plug-in (libvelmar.so), loaded\n"
               "with dlopen and used only through its exported entry points.",
               "velmar");
  app.footer(std::string(kMainFooter) + "\n\n" + kExitStatus);
  // Exactly one command must be given. The end of main relies on it: once the other commands have
  // been ruled out, only schema can be left.
  app.require_subcommand(1);
  // Lets an option that a command does not know be tried on the main command. Subcommands copy
  // this setting when they are created, so it must stand before the first add_subcommand.
  app.fallthrough();
  AddLibraryOption(app, library);

  CLI::App* group = app.add_subcommand(
      "group", "Group a JSON Lines file (one request per line in, one response per line out) or a\n"
               "CSV extract (one row per episode in, the row and its results out).\n"
               "A progress line is shown on stderr when it is a terminal, and a summary at the end");
  group->footer(std::string(kGroupFooter) + kExitStatus);
  AddLibraryOption(*group, library);
  // Taken as free text: the parser does not hold it to a list, since the names that count are
  // those of the library, which is not loaded yet.
  group->add_option("-m,--method", group_options.method,
                    "Grouping method (APC, ACC, PCC, NCC, NAC, EM, NRD, in any case; RENAL is NRD),\n"
                    "checked against the library's before anything is read. CSV: required. JSON\n"
                    "Lines: the \"Group\" of lines without one; a line naming another method gets an\n"
                    "error line. Without it, every line must be a whole request with its own \"Group\"");
  // The same reference variable serves group, prepare, schema, explain and serve. Sharing it is
  // harmless because only one command can be given in a run.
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
  // IsMember compares case here, so "csv" is accepted and "CSV" is refused with status 2.
  group->add_option("-f,--format", group_options.format,
                    "Input format: jsonl or csv; default: csv for a file named *.csv, else jsonl")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  group->add_option("-c,--columns", group_options.columns,
                    "CSV: a TOML column mapping over the built-in one (see the README)");
  group->add_flag("--raw-codes", group_options.raw_codes,
                  "CSV: send every cell as it stands: no spaces trimmed, no zero fraction taken off\n"
                  "(\"82.0\"), codes with their dots, case and without the filler of a\n"
                  "three-character ICD-10 code");
  group->add_option("--result-prefix", group_options.result_prefix,
                    "CSV: put this before the name of every result column (HRG, ..., Errors).\n"
                    "Without it only a result column whose name an input column has (case aside)\n"
                    "is prefixed, with Result_");
  group->add_flag("--show-sent", group_options.show_sent,
                  "CSV: end each row with the values sent for it after mapping and normalisation\n"
                  "(Sent_Id, Sent_<item>; a list's values joined by ;)");
  // The counts are taken as text and turned into numbers by ReadCount after parsing. That way an
  // option not given stays empty and leaves the default in group_options alone, and a bad number
  // gets velmar's own message. type_name shows N in the help, which would otherwise announce a
  // text.
  std::string jobs_text;
  std::string chunk_rows_text;
  group->add_option("-j,--jobs", jobs_text,
                    "Grouping threads (1 or more), all on the one library loaded and prepared once\n"
                    "(or worker processes with --processes); 1: velmar groups by itself. Default: one\n"
                    "per core")
      ->type_name("N");
  group->add_option("--chunk-rows", chunk_rows_text,
                    "Records per piece of work handed to a job (1 or more; whole spells; default 256)")
      ->type_name("N");
  group->add_flag("--processes", group_options.processes,
                  "Run the jobs as worker processes, each loading and preparing the library, in\n"
                  "place of threads (a fault in the library then ends one worker, and the run)");
  group->add_flag("--hrg-description", group_options.hrg_description,
                  "CSV: add an HRG_Description column after HRG: the description the reference\n"
                  "set's trigger file gives that HRG (VelmarHrgDescription); empty when it gives none");
  group->add_flag("--impact", group_options.impact,
                  "CSV: add an Impact column: for each row, the codes of its episode's coded lists\n"
                  "(Diagnosis, Procedure, ...) whose removal changes the HRG, the flag or the\n"
                  "validity of the episode or the spell (\"DIAG_02 I10X: HT12A -> HT12B\"). Each code\n"
                  "costs one more grouping of its spell (see bench/README.md)");
  std::string group_impact_limit;
  group->add_option("--impact-limit", group_impact_limit,
                    "With --impact: the most regroupings (codes) a spell may need; a spell with more\n"
                    "gets \"not computed\" in its Impact cells. Default 2000")
      ->type_name("N");
  group->add_flag("--stats", group_options.stats,
                  "After the summary, the peak memory of velmar (and of its largest worker process)\n"
                  "and, for threads, where their time went");
  AddLimitOptions(*group, group_options.max_line_bytes, group_options.max_response_bytes);

  CLI::App* info = app.add_subcommand("info", "Print the plug-in's identity (its identity entry points)");
  info->footer(kExitStatus);
  AddLibraryOption(*info, library);

  CLI::App* prepare = app.add_subcommand(
      "prepare", "Prepare the plug-in from a reference folder and report success or why it failed");
  prepare->footer(kExitStatus);
  AddLibraryOption(*prepare, library);
  prepare->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();

  CLI::App* schema = app.add_subcommand("schema", "Prepare the plug-in and print its schema document");
  schema->footer(kExitStatus);
  AddLibraryOption(*schema, library);
  schema->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  // Plain locals and not an options structure: RunSchema takes the two values as arguments.
  std::string schema_output;
  bool schema_pretty = false;
  schema->add_option("-o,--output", schema_output,
                     "Output file, replaced only when complete (a device or a pipe is written\n"
                     "straight); - or none: standard output");
  schema->add_flag("--pretty", schema_pretty, "Indent the document (the plug-in writes it compact)");

  velmar::cli::ExplainOptions explain_options;
  CLI::App* explain = app.add_subcommand(
      "explain", "Explain why each record of a request got its HRG: the stages that ran, the trigger\n"
                 "lookups with the gates and rules tried (each condition as loaded, with the values\n"
                 "that made it hold or fail), the HRG choice, the items written and the errors\n"
                 "raised; an invalid record opens with its errors, and HRGs are named with their\n"
                 "descriptions. As a tree (in colour on a terminal) or, with --json, the library's\n"
                 "document");
  explain->footer(kExitStatus);
  AddLibraryOption(*explain, library);
  explain->add_option("-m,--method", explain_options.method,
                      "Grouping method (any case; RENAL is NRD), checked against the library's: for\n"
                      "lines without a \"Group\" (as for velmar group); required for CSV");
  explain->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  explain->add_option("INPUT", explain_options.input,
                      "JSON Lines input, or a CSV extract (one spell of it is explained); - or none:\n"
                      "standard input");
  explain->add_option("-f,--format", explain_options.format,
                      "Input format: jsonl or csv; default: csv for a file named *.csv, else jsonl")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  explain->add_option("-c,--columns", explain_options.columns,
                      "CSV: a TOML column mapping over the built-in one, as for velmar group");
  explain->add_flag("--raw-codes", explain_options.raw_codes,
                    "CSV: send every cell as it stands, as velmar group --raw-codes does");
  // Text for the same reason as the counts of group: ReadCount reads it after parsing, and empty
  // means not given.
  std::string explain_row;
  explain->add_option("--row", explain_row,
                      "CSV: explain the spell of row N, counted as a spreadsheet counts them (the\n"
                      "header is row 1, the first data row 2; velmar's messages say record N)")
      ->type_name("N");
  explain->add_option("--spell", explain_options.spell,
                      "CSV: explain the spell of this spell key (its first rows, as velmar group groups\n"
                      "them). Without --row and --spell: the extract's first spell");
  explain->add_flag("--json", explain_options.json,
                    "Print the explain document itself, one line per request");
  explain->add_flag("--all-writes", explain_options.all_writes,
                    "Also show the writes of GateTriggerField and GateTriggerPos");
  explain->add_flag("--impact", explain_options.impact,
                    "After the trace, the impact of each code: each code of the method's coded lists\n"
                    "(Diagnosis, Procedure, Invest, ...) blanked in its place in turn and the request\n"
                    "grouped again through CS_Process; the codes whose removal changes an HRG, a flag\n"
                    "or a validity, with what they would become, and those that change nothing. With\n"
                    "--json, the document's \"Impact\" member");
  std::string explain_impact_limit;
  explain->add_option("--impact-limit", explain_impact_limit,
                      "With --impact: the most regroupings (codes) a request may need; one with more\n"
                      "is not computed, with a message. Default 2000")
      ->type_name("N");
  AddLimitOptions(*explain, explain_options.max_line_bytes, explain_options.max_response_bytes);

  velmar::cli::CompareOptions compare_options;
  CLI::App* compare = app.add_subcommand(
      "compare", "Group one input with two reference sets, A and B, and tell what B changes: a\n"
                 "migration table of the episodes' and spells' HRGs from A to B (standard output),\n"
                 "the records whose HRG, flag or validity differ with both answers side by side\n"
                 "(-o, in the input's format) and a summary (stderr)");
  compare->footer(velmar::cli::kCompareHelpFooter);
  AddLibraryOption(*compare, library);
  // An option bound to a list would by default go on taking the words that follow it. With extra
  // arguments off, each -r takes one folder, so in "-r A -r B in.csv" the last word is left for
  // INPUT. The order given is kept, and it decides which set is A. The shared reference variable
  // and its environment variable play no part in this command.
  compare->add_option("-r,--reference", compare_options.references,
                      "A reference folder; give exactly two, set A (from) then set B (to)")
      ->allow_extra_args(false);
  compare->add_option("-m,--method", compare_options.method,
                      "Grouping method (as for velmar group: any case, checked against the library's)");
  compare->add_option("INPUT", compare_options.input, "JSON Lines or CSV input; - or none: standard input");
  compare->add_option("-o,--output", compare_options.output,
                      "Write the changed records here (replaced only when complete); - : standard output");
  compare->add_option("--table", compare_options.table, "Write the migration table here; - or none: standard output");
  compare->add_option("--table-format", compare_options.table_format, "text (aligned, the default) or csv")
      ->check(CLI::IsMember({"text", "csv"}));
  compare->add_flag("--all-pairs", compare_options.all_pairs, "List the HRGs that stayed in the table, too");
  compare->add_flag("-q,--quiet", compare_options.quiet,
                    "No progress line, no summary and no preparation reports on stderr");
  compare->add_option("-f,--format", compare_options.format,
                      "Input format: jsonl or csv; default: csv for a file named *.csv, else jsonl")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  compare->add_option("-c,--columns", compare_options.columns, "CSV: a TOML column mapping over the built-in one");
  compare->add_flag("--raw-codes", compare_options.raw_codes, "CSV: send diagnosis and procedure codes as they stand");
  // Separate from the texts of group, although the options have the same names: each command
  // converts its own into its own structure.
  std::string compare_jobs_text;
  std::string compare_chunk_rows_text;
  compare->add_option("-j,--jobs", compare_jobs_text, "Worker processes per set (1 or more). Default: half the cores")
      ->type_name("N");
  compare->add_option("--chunk-rows", compare_chunk_rows_text, "Rows per piece of work (1 or more; default 256)")
      ->type_name("N");
  AddLimitOptions(*compare, compare_options.max_line_bytes, compare_options.max_response_bytes);

  velmar::cli::ServeOptions serve_options;
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve a local web page to group and explain one record at a time, with its JSON\n"
               "API (GET /api/schema, POST /api/group, POST /api/explain, POST /api/explain?impact=1\n"
               "for the impact of each code as velmar explain --impact --json gives it)");
  serve->footer(kExitStatus);
  AddLibraryOption(*serve, library);
  serve->add_option("-r,--reference", reference, "Folder of the six enciphered reference files")
      ->envname("VELMAR_REFERENCE")
      ->capture_default_str();
  // Zero is inside the range on purpose, as the request for any free port.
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
  // Declared here and not through AddLimitOptions: serve has no line limit, and this option has no
  // size transform, so it takes a plain number of bytes and refuses "256M".
  serve->add_option("--max-response-bytes", serve_options.max_response_bytes,
                    "Longest answer the library may give; a longer one is refused with 413")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  serve->add_option("--timeout", serve_options.timeout_seconds,
                    "Seconds a connection may stay idle, a client may take to send a whole request,\n"
                    "and to take a whole answer")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();

  // CLI11 throws for --help too, with an exit code of 0. app.exit prints the help or the error and
  // returns the code; the various codes above 0 that CLI11 uses for its errors are all turned into
  // the documented 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  // explain, compare, serve and group are handed the library as a path in their options and return
  // from here, so the host at the end of main is never created for them. Their counts are checked
  // first, and the first bad one ends the run with 2.
  if (explain->parsed()) {
    // Zero stands for no --row. A user cannot type it, since ReadCount refuses 0, so the two cases
    // cannot be confused.
    std::size_t row = 0;
    if (!ReadCount("--row", explain_row, row) ||
        !ReadCount("--impact-limit", explain_impact_limit, explain_options.impact_limit)) {
      return 2;
    }
    explain_options.row = row;
    // Recorded apart from the value, so that an empty key given with --spell differs from no
    // --spell at all.
    explain_options.spell_given = explain->count("--spell") > 0;
    explain_options.library = library;
    explain_options.reference = reference;
    return velmar::cli::RunExplain(explain_options);
  }
  if (compare->parsed()) {
    if (!ReadCount("--jobs", compare_jobs_text, compare_options.jobs) ||
        !ReadCount("--chunk-rows", compare_chunk_rows_text, compare_options.chunk_rows)) {
      return 2;
    }
    // Only the library is filled in: the two reference folders went straight into compare_options
    // during parsing.
    compare_options.library = library;
    return velmar::cli::RunCompare(compare_options);
  }
  if (serve->parsed()) {
    serve_options.library = library;
    serve_options.reference = reference;
    return velmar::cli::RunServe(serve_options);
  }
  // The three counts are read in turn and the reading stops at the first bad one, so one message
  // is printed however many are wrong.
  if (group->parsed()) {
    if (!ReadCount("--jobs", jobs_text, group_options.jobs) ||
        !ReadCount("--chunk-rows", chunk_rows_text, group_options.chunk_rows) ||
        !ReadCount("--impact-limit", group_impact_limit, group_options.impact_limit)) {
      return 2;
    }
    group_options.reference = reference;
    group_options.library = library;
    return velmar::cli::RunGroup(group_options);
  }
  // Reached only by info, prepare and schema, which share this host and its loading. A library
  // that cannot be loaded ends each of them with 1 before any reference file is read.
  PluginHost host;
  if (!LoadLibrary(host, library)) return 1;
  if (info->parsed()) return RunInfo(host, library);
  if (prepare->parsed()) return RunPrepare(host, reference);
  // No test is needed for schema: one command is required and the other six have been dealt with.
  return RunSchema(host, reference, schema_output, schema_pretty);
}
