/*
 * Checks the options, starts two groups of worker processes that differ in their reference folder,
 * and sends every chunk of one input to both. The parent reads the input once, and PairedGrouping
 * hands back both answers to a chunk together, so the comparison can count them in the shared
 * table and summary and append changed records to the output. Order matters: the workers start
 * first because the method can only be checked against the schema they report, then the CSV header
 * is read, the layout built and the outputs opened. The outputs are committed only after the whole
 * run has succeeded.
 */
#include "compare_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "chunk_comparison.h"
#include "compare_summary.h"
#include "csv_grouping.h"
#include "group_command.h"
#include "host/column_mapping.h"
#include "host/method_schema.h"
#include "input_file.h"
#include "jsonl_grouping.h"
#include "migration_table.h"
#include "output/output_file.h"
#include "paired_grouping.h"
#include "progress_bar.h"

namespace velmar::cli {
namespace {

// As `velmar group`'s: a chunk is a few hundred records, for both sets alike.
constexpr std::size_t kDefaultChunkRecords = 256;

// Only prints: the caller picks the exit status. It also carries the note about identical folders,
// after which the run goes on.
void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// Half the cores for each set, so that the two together take them all.
std::size_t DefaultJobs() { return CoreCount() > 1 ? CoreCount() / 2 : 1; }

// The CSV layout of `method` from a schema document, made the same way in every process.
bool BuildLayout(const std::string& schema, const CompareOptions& options, const CsvRecord& header,
                 const host::ColumnMapping& mapping, CsvLayout& layout, std::string& error) {
  // CSV columns are placed from the method's schema, so an empty one ends here. JSON Lines input
  // does not come this way and can go on without a schema.
  if (schema.empty()) {
    error = "the library does not give its schema (CS_GetSchema), which CSV input needs";
    return false;
  }
  std::vector<host::MethodSchema> methods;
  if (!host::ParseSchema(schema, methods, error)) return false;
  const host::MethodSchema* method = host::FindMethod(methods, options.method);
  if (method == nullptr) {
    error = host::UnknownMethodText(methods, options.method);
    return false;
  }
  return layout.Build(header, mapping, *method, !options.raw_codes, false, std::string(), error);
}

// One set: the library its workers load and what they group with (each worker process has
// its own copy of these, made when it was forked).
struct Set {
  // The set's letter and its folder as given. It goes into messages, warnings and the summary, so
  // that a finding can be traced to one side.
  std::string name;  // "A build/reference/"
  host::PluginHost host;
  CsvLayout layout;
  WorkerTask task;
};

// Fills the set's task with closures that hold `set`, `options` and `mapping` by reference, so all
// three must stay in place for as long as the workers may call them. `reference` is copied into
// its closure.
void MakeTask(Set& set, const std::string& reference, const CompareOptions& options, bool csv,
              const host::ColumnMapping& mapping) {
  set.task.prepare = [&set, &options, reference](std::string& schema, std::string& why) {
    // The order is fixed: the library is loaded before it is prepared, and the first step to fail
    // leaves its reason in `why`.
    if (!set.host.Load(options.library, why) || !set.host.Prepare(reference, why)) return false;
    // Cleared first, so a library without a schema hands back an empty text, which the parent
    // tests for, and not an older value.
    schema.clear();
    if (set.host.has_schema()) set.host.Schema(schema);
    set.host.set_max_response_bytes(options.max_response_bytes);
    return true;
  };
  set.task.prepare_report = [&set] { return set.host.PrepareReport(); };
  // `setup` is the CSV header's text, read by the parent once the method is known to be the
  // library's, as velmar group's workers get it.
  set.task.make_grouper = [&set, &options, csv, &mapping](const std::string& schema, const std::string& setup)
      -> std::unique_ptr<ChunkGrouper> {
    // The reason stays local: the parent makes the same checks on the same schema and header
    // before it calls Setup, and reports their errors itself.
    std::string why;
    if (!csv) {
      std::string code;
      if (!host::ResolveMethod(schema, options.method, code, why)) return nullptr;
      return MakeJsonLinesGrouper(set.host, code);
    }
    // The header is parsed again from its text, under the same line limit as in the parent, so
    // both sides arrive at the same layout. The layout is kept in the set and so outlives this
    // call.
    MemoryLineSource header_text(setup);
    CsvRecordReader header_reader(header_text, 1, 1, 0, options.max_line_bytes);
    CsvRecord header;
    if (!ReadCsvHeader(header_reader, header, why) || !BuildLayout(schema, options, header, mapping, set.layout, why)) {
      return nullptr;
    }
    return MakeCsvGrouper(set.host, set.layout);
  };
}

// What a preparation did without, each finding naming its set.
std::string Warnings(const std::string& name, const std::string& report) {
  // Each line is prefixed before the report is turned into warnings: with the name "A ref/", a
  // line "x" becomes "set A ref/: x". An empty report has no lines and adds nothing.
  std::string named;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) named += "set " + name + ": " + line + "\n";
  return host::ReportAsWarnings("velmar", named);
}

// Serves for folders and for output files. Two spellings of one existing path count as the same;
// when a path cannot be examined, the error overload gives false and does not throw, so only equal
// strings then match.
bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return a == b || std::filesystem::equivalent(a, b, error);
}

}  // namespace

// The "help" delimiter is needed: the text holds a closing parenthesis followed by a quote, as in
// "(error)", which would end a plain raw string there.
const char kCompareHelpFooter[] = R"help(Input: as for velmar group (JSON Lines or CSV, --method, --columns, the limits).
Compared: for every episode, and for the spell where the method shows its spell output
(APC), the HRG, the GroupingMethodFlag and the validity ("Success" / "Valid"), and whether
the set answered at all. A record neither set answers (an error line or row in both) is no
change; one that only one set answers is. Other output items are shown, not compared.
The migration table counts episodes (level episode) and spells (level spell, for those
methods): from (A's HRG), to (B's), count, share (of the level's episodes or spells) and
of_from (of those that were "from" under A); "(error)" stands for no answer, "(none)" for
an answer without HRG. It lists the HRGs that moved, by count (--all-pairs: all pairs).
-o, JSON Lines: {"Line":N,"Group":M,"Changes":[...],"A":<A's line>,"B":<B's line>} per
changed line; CSV: per changed row the input row, Record, Changes, then the output columns
of A (A_HRG, ...) and of B (B_HRG, ...). The answers are velmar group's with each set.

Exit status: 0 when the comparison was done (changes or not), 1 when the library, a
reference folder, the mapping, the input, a worker or an output failed, or the library
failed on a request in either set, 2 for wrong arguments (not exactly two --reference, ...).)help";

// Option conflicts return 2 before the input is opened or a worker started. Later failures return
// 1, except a method the library does not know, which is also a wrong argument.
int RunCompare(const CompareOptions& options) {
  if (options.references.size() != 2) {
    Fail("compare needs exactly two --reference folders, set A and set B (" +
         std::to_string(options.references.size()) + " given)");
    return 2;
  }
  // Only the two fields that decide the format are copied, so that compare tells CSV from JSON
  // Lines by the same rule as group.
  GroupOptions as_group;
  as_group.input = options.input;
  as_group.format = options.format;
  const bool csv = InputFormat(as_group) == "csv";
  if (csv && options.method.empty()) {
    Fail("CSV input needs --method: the rows do not say which method groups them");
    return 2;
  }
  if (!csv && (!options.columns.empty() || options.raw_codes)) {
    Fail("--columns and --raw-codes apply to CSV input only");
    return 2;
  }
  // Emptiness is tested for the output alone: an empty output means no changes are written, while
  // an empty table path means standard output.
  if (!options.output.empty() && IsStandardStream(options.output) && IsStandardStream(options.table)) {
    Fail("-o - and the migration table would both go to standard output: give --table FILE");
    return 2;
  }
  if (!options.output.empty() && !IsStandardStream(options.output) && !IsStandardStream(options.table) &&
      SameFolder(options.output, options.table)) {
    Fail("-o and --table name the same file");
    return 2;
  }
  // Identical folders are allowed: the run goes on, and the flag is used again in the table's
  // title.
  const bool identical = SameFolder(options.references[0], options.references[1]);
  if (identical && !options.quiet) {
    Fail("both --reference name the same folder: identical sets, nothing can change");
  }

  std::uint64_t total_bytes = 0;
  std::string error;
  const int input = OpenInput(options.input, total_bytes, error);
  if (input < 0) {
    Fail(error);
    return 1;
  }
  FdCloser close_input(input);

  host::ColumnMapping mapping = host::ColumnMapping::BuiltIn();
  if (csv && !options.columns.empty() && !host::ColumnMapping::FromTomlFile(options.columns, mapping, error)) {
    Fail(error);
    return 1;
  }
  // The reader draws on `lines`, so the two share one position in the input. The header must be
  // taken through the reader before the chunk source goes on from there.
  FdLineSource lines(input, options.max_line_bytes);
  CsvRecordReader reader(lines, 1, 1, 0, options.max_line_bytes);
  CsvRecord header;

  // Declared before `pair`, and so destroyed after it, because the tasks refer to these objects.
  Set sets[2];
  sets[0].name = "A " + options.references[0];
  sets[1].name = "B " + options.references[1];
  for (int side : {0, 1}) MakeTask(sets[side], options.references[side], options, csv, mapping);
  PairedGrouping pair("set " + sets[0].name, "set " + sets[1].name);
  // The count is per set: with 8 cores and no --jobs, each set gets 4 workers, 8 in all; with one
  // core, each set still gets one.
  const std::size_t jobs = options.jobs == 0 ? DefaultJobs() : options.jobs;
  if (!pair.Start(jobs, sets[0].task, sets[1].task, error)) {
    Fail(error);
    return 1;
  }
  // A method the library does not have is a wrong argument, told before anything is read.
  std::string method_code;
  if (!host::ResolveMethod(pair.schema(PairedGrouping::kA), options.method, method_code, error)) {
    Fail(error);
    return 2;
  }
  // For JSON Lines nothing is read here and `header` stays empty, so Setup later passes on an
  // empty text.
  if (csv && !ReadCsvHeader(reader, header, error)) {
    Fail("cannot read the input " + InputName(options.input) + ": " + error);
    return 1;
  }
  if (!options.quiet) {
    std::cerr << Warnings(sets[0].name, pair.prepare_report(PairedGrouping::kA))
              << Warnings(sets[1].name, pair.prepare_report(PairedGrouping::kB));
  }
  // One library gives both schemas; the output columns of both sets are read by A's.
  const std::string& schema = pair.schema(PairedGrouping::kA);
  // Compared as whole texts, so any difference at all stops the run.
  if (schema != pair.schema(PairedGrouping::kB)) {
    Fail("the library gives a different schema with each set, so their answers cannot be compared");
    return 1;
  }
  // The parent's own layout, used to cut the input into chunks and to read the columns of both
  // answers. `methods` is filled for JSON Lines only, and stays empty when the library gives no
  // schema.
  CsvLayout layout;
  std::vector<host::MethodSchema> methods;
  if (csv) {
    if (!BuildLayout(schema, options, header, mapping, layout, error)) {
      Fail(error);
      return 1;
    }
    if (!options.quiet) {
      std::cerr << "velmar: columns: " << layout.columns().Describe(layout.header()) << "\n";
      for (const std::string& note : layout.placement().Notes()) std::cerr << "velmar: " << note << "\n";
    }
  } else if (!schema.empty() && !host::ParseSchema(schema, methods, error)) {
    Fail(error);
    return 1;
  }

  pair.Setup(header.text);

  // Both outputs are opened before any chunk is grouped, so a path that cannot be opened ends the
  // run before the long work.
  tools::OutputFile changes_file;
  const bool write_changes = !options.output.empty();
  if (write_changes && !changes_file.Open(options.output, error)) {
    Fail(error);
    return 1;
  }
  tools::OutputFile table_file;
  if (!table_file.Open(options.table, error)) {
    Fail(error);
    return 1;
  }

  MigrationTable table;
  CompareSummary summary;
  std::unique_ptr<ChunkComparison> comparison =
      csv ? MakeCsvComparison(layout, method_code, table, summary)
          : MakeJsonLinesComparison(methods, method_code, table, summary);
  bool write_failed = false;
  // Gives true when there is nothing to write, so a run without -o goes on. A short write sets
  // `write_failed`, which tells this failure from those of the input or the workers.
  auto write = [&](const std::string& text) {
    if (!write_changes || text.empty()) return true;
    write_failed = std::fwrite(text.data(), 1, text.size(), changes_file.stream()) != text.size();
    return !write_failed;
  };
  // The result is not tested here: `write_failed` keeps it, and the condition below then skips the
  // run.
  write(comparison->ChangesHeader());

  const std::size_t chunk_rows = options.chunk_rows == 0 ? kDefaultChunkRecords : options.chunk_rows;
  std::unique_ptr<ChunkSource> source =
      csv ? MakeCsvSource(reader, lines, layout, chunk_rows) : MakeJsonLinesSource(lines, chunk_rows);
  // The bar would break up changes written to the same terminal.
  const bool to_terminal = write_changes && IsStandardStream(options.output) && isatty(STDOUT_FILENO) == 1;
  ProgressBar progress(stderr, !options.quiet && !to_terminal && isatty(STDERR_FILENO) == 1, total_bytes,
                       csv ? RowUnit::kCsvRows : RowUnit::kLines);
  std::uint64_t records = 0;
  std::string changed;
  const bool ok = !write_failed && pair.Run(
      *source,
      [&](const Chunk& chunk, const std::string& a, const std::string& b) {
        // Compare appends, so the buffer is emptied for each chunk; otherwise earlier changes
        // would be written again.
        changed.clear();
        comparison->Compare(chunk, a, b, changed);
        records += chunk.records;
        progress.Advance(records, source->bytes_read());
        return write(changed);
      },
      error);
  progress.Finish();
  // Tested before `ok`, which is false after a failed header write too, so that the output's own
  // reason is the one told.
  if (write_failed) {
    // The failed write's reason, as the output gives it; neither output is named.
    changes_file.Finish(error);
    Fail(error);
    return 1;
  }
  if (!ok) {
    // An error set in the source means that reading failed, so the input is named; otherwise the
    // reason came from the grouping.
    if (!source->error().empty()) {
      Fail("cannot read the input " + InputName(options.input) + ": " + error);
    } else {
      Fail(error + "; the run is abandoned and no output is written");
    }
    return 1;
  }

  // The table is made only now, because its shares need the totals of the whole input.
  std::ostringstream text;
  const bool csv_table = options.table_format == "csv";
  table.Write(text, csv_table ? MigrationTable::Format::kCsv : MigrationTable::Format::kText, options.all_pairs,
              "HRG migration from set A to set B, by episode and by spell (spells of the methods that show "
              "their spell output)" +
                  std::string(identical ? ": identical sets" : "") + "\nA: " + options.references[0] +
                  "\nB: " + options.references[1]);
  const std::string table_text = text.str();
  // The changes are whole before the table is written (it may go to standard output, which
  // keeps what it was given), and both before either is named; a failed write shows, with
  // its reason, here.
  if (write_changes && !changes_file.Finish(error)) {
    Fail(error);
    return 1;
  }
  std::fwrite(table_text.data(), 1, table_text.size(), table_file.stream());
  if (!table_file.Finish(error) || (write_changes && !changes_file.Commit(error)) || !table_file.Commit(error)) {
    Fail(error);
    return 1;
  }
  if (!options.quiet) {
    const std::string names[2] = {sets[0].name, sets[1].name};
    summary.Write(std::cerr, table, names);
  }
  // Failed requests do not hold back the outputs, which are already committed; they only turn the
  // status to 1. The loop visits both sets, so each one with failures gets its own message.
  int status = 0;
  for (int side : {0, 1}) {
    const std::size_t failures = pair.summary(side == 0 ? PairedGrouping::kA : PairedGrouping::kB).failures();
    if (failures == 0) continue;
    Fail("set " + sets[side].name + ": " + std::to_string(failures) + (failures == 1 ? " request" : " requests") +
         " failed in the library (see their error lines)");
    status = 1;
  }
  return status;
}

}  // namespace velmar::cli
