/*
 * Runs the grouping of one input from option checks to exit status. RunGroup refuses option
 * conflicts, opens the input, gets the library prepared, checks the method, and for CSV reads the
 * header and builds the layout before it opens the output. Chunks then go from a source through
 * groupers to one write function, by one of three routes: a loop here, threads on the shared host,
 * or worker processes. The WorkerTask callbacks serve both the single-job route and the workers,
 * so both prepare alike. The output counts only once it is committed, after which just messages
 * and the exit status remain.
 */
#include "group_command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "csv_grouping.h"
#include "grouping_threads.h"
#include "host/code_impact.h"
#include "host/column_mapping.h"
#include "host/method_schema.h"
#include "host/plugin_host.h"
#include "input_file.h"
#include "jsonl_grouping.h"
#include "line_source.h"
#include "output/output_file.h"
#include "progress_bar.h"
#include "run_summary.h"
#include "worker_pool.h"

namespace velmar::cli {
namespace {

// Records per chunk when --chunk-rows is 0 or not given, for both formats.
constexpr std::size_t kDefaultChunkRecords = 256;

// Messages go to stderr because stdout may be carrying the grouped output.
void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// Everything a CSV run needs from the library's schema, made the same way in every process.
// `host` answers the HRG descriptions of the layout's grouping (in a worker process, its own
// host); a parent that does not group leaves it unloaded.
bool BuildLayout(const std::string& schema, const GroupOptions& options, const CsvRecord& header,
                 const host::ColumnMapping& mapping, const host::PluginHost& host, CsvLayout& layout,
                 std::string& error) {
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
  if (options.impact) layout.set_impact(options.impact_limit == 0 ? host::kDefaultImpactLimit : options.impact_limit);
  if (options.hrg_description) {
    // A parent that leaves the grouping to worker processes has no loaded host and passes this
    // check; each worker repeats it on its own host when it builds its layout.
    if (host.loaded() && !host.has_hrg_description()) {
      error = "--hrg-description: the library does not export VelmarHrgDescription";
      return false;
    }
    // The layout keeps a reference to `host`, so the host must outlive it; RunGroup declares the
    // host first, which destroys it last. The call's result is not looked at: the description
    // starts empty and is returned as the call leaves it.
    layout.set_describer([&host](std::string_view hrg) {
      std::string description;
      host.HrgDescription(std::string(hrg), description);
      return description;
    });
  }
  return layout.Build(header, mapping, *method, !options.raw_codes, options.show_sent, options.result_prefix, error);
}

// The steady clock keeps the elapsed time right when the system time is changed during a run.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string InputFormat(const GroupOptions& options) {
  if (!options.format.empty()) return options.format;
  std::string name = options.input;
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values, which bytes outside ASCII can be.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // "Data.CSV" gives csv; standard input ("-" or empty) gives jsonl, and so does a file named just
  // ".csv", whose four characters are not more than 4.
  return name.size() > 4 && name.ends_with(".csv") ? "csv" : "jsonl";
}

int RunGroup(const GroupOptions& options) {
  const std::string format = InputFormat(options);
  const bool csv = format == "csv";
  if (csv && options.method.empty()) {
    Fail("CSV input needs --method: the rows do not say which method groups them");
    return 2;
  }
  // CSV-only options are refused with JSON Lines instead of being ignored, so that a run cannot
  // seem to have applied them.
  if (!csv && (!options.columns.empty() || options.raw_codes || options.show_sent || !options.result_prefix.empty())) {
    Fail("--columns, --raw-codes, --show-sent and --result-prefix apply to CSV input only");
    return 2;
  }
  if (!csv && options.hrg_description) {
    Fail("--hrg-description applies to CSV input only (velmar explain --json gives the descriptions of JSON Lines)");
    return 2;
  }
  if (!csv && options.impact) {
    Fail("--impact applies to CSV input only (for JSON Lines, velmar explain --impact --json gives it)");
    return 2;
  }
  // A limit of 0 stands for "not given", so it passes here without --impact.
  if (!options.impact && options.impact_limit != 0) {
    Fail("--impact-limit goes with --impact");
    return 2;
  }
  // Started before the library is loaded, so the time in the summary includes the preparation.
  const auto start = std::chrono::steady_clock::now();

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
  FdLineSource lines(input, options.max_line_bytes);
  // The reader draws on `lines`, so the header read and the later data rows consume one stream in
  // order.
  CsvRecordReader reader(lines, 1, 1, 0, options.max_line_bytes);
  CsvRecord header;

  // With --jobs 0 on a single core this comes to 1, and the run takes the single-job route.
  const std::size_t jobs = options.jobs == 0 ? CoreCount() : options.jobs;
  const std::size_t chunk_rows = options.chunk_rows == 0 ? kDefaultChunkRecords : options.chunk_rows;
  // The library is loaded where the grouping happens: here for one job and for threads, else
  // in each worker process.
  const bool in_threads = jobs > 1 && !options.processes;
  // Four jobs with --processes give false, and the parent's host stays unloaded. One job gives
  // true even with --processes, as no worker is started for it.
  const bool here = jobs == 1 || in_threads;
  host::PluginHost host;
  CsvLayout layout;
  WorkerTask task;
  // The captures are references: run in this process, the task fills the host above, while a
  // forked worker fills its own copy of it.
  task.prepare = [&](std::string& schema, std::string& why) {
    if (!host.Load(options.library, why) || !host.Prepare(options.reference, why)) return false;
    // A library without a schema leaves this empty, which BuildLayout refuses for CSV.
    schema.clear();
    if (host.has_schema()) host.Schema(schema);
    // The limit is for the answers to the input's requests, not for the library's schema.
    host.set_max_response_bytes(options.max_response_bytes);
    return true;
  };
  task.prepare_report = [&] { return host.PrepareReport(); };
  // `setup` is the CSV header's text: the parent reads it once the method is known to be the
  // library's, and a worker, forked before, reads its own copy from it.
  task.make_grouper = [&](const std::string& schema, const std::string& setup) -> std::unique_ptr<ChunkGrouper> {
    std::string why;
    if (!csv) {
      // The method is resolved again here because a worker, forked earlier, cannot see the
      // parent's `method_code`.
      std::string code;
      if (!host::ResolveMethod(schema, options.method, code, why)) return nullptr;
      return MakeJsonLinesGrouper(host, code);
    }
    MemoryLineSource header_text(setup);
    CsvRecordReader header_reader(header_text, 1, 1, 0, options.max_line_bytes);
    CsvRecord copy;
    // With one job, `layout` is the object RunGroup has already built, and it is built a second
    // time from the same header text.
    if (!ReadCsvHeader(header_reader, copy, why) || !BuildLayout(schema, options, copy, mapping, host, layout, why)) {
      return nullptr;
    }
    return MakeCsvGrouper(host, layout);
  };

  WorkerPool pool;
  std::unique_ptr<ChunkGrouper> grouper;
  std::string schema;
  if (here) {
    if (!task.prepare(schema, error)) {
      Fail(error);
      return 1;
    }
  } else if (!pool.Start(jobs, task, error) || !pool.AwaitReady(schema, error)) {
    Fail(error);
    return 1;
  }
  // A method the library does not have is a wrong argument, told before anything is read.
  std::string method_code;
  if (!host::ResolveMethod(schema, options.method, method_code, error)) {
    Fail(error);
    return 2;
  }
  if (csv && !ReadCsvHeader(reader, header, error)) {
    Fail("cannot read the input " + InputName(options.input) + ": " + error);
    return 1;
  }
  // What the set lacks, once, whichever process prepared.
  if (!options.quiet) std::cerr << host::ReportAsWarnings("velmar", here ? host.PrepareReport() : pool.prepare_report());
  std::string missing_required;
  if (csv) {
    if (!BuildLayout(schema, options, header, mapping, host, layout, error)) {
      Fail(error);
      return 1;
    }
    // Kept beyond this block because the summary at the end names these items again.
    missing_required = layout.columns().MissingRequired();
    if (!options.quiet) {
      std::cerr << "velmar: columns: " << layout.columns().Describe(layout.header()) << "\n";
      for (const std::string& note : layout.placement().Notes()) std::cerr << "velmar: " << note << "\n";
      if (!missing_required.empty()) {
        const std::string near = layout.columns().NearMisses();
        std::cerr << "velmar: warning: no column of the extract feeds " << missing_required << ", which "
                  << method_code << " requires: they are not sent, and the library reports them blank"
                  << (near.empty() ? "" : "; columns that look like them: " + near) << "\n";
      }
    }
  }
  if (jobs == 1) {
    // For JSON Lines no header has been read, and make_grouper does not use its second argument
    // then.
    grouper = task.make_grouper(schema, header.text);
  } else if (!in_threads) {
    pool.Setup(header.text);
  }
  // One grouper per thread, all on the one prepared library and the one layout.
  std::vector<std::unique_ptr<ChunkGrouper>> groupers;
  // Runs no iterations unless the grouping is done in threads.
  for (std::size_t i = 0; in_threads && i < jobs; ++i) {
    groupers.push_back(csv ? MakeCsvGrouper(host, layout) : MakeJsonLinesGrouper(host, method_code));
  }

  tools::OutputFile output;
  // Opened only after the method, header and layout have passed, so those failures never touch the
  // output.
  if (!output.Open(options.output, error)) {
    Fail(error);
    return 1;
  }
  std::FILE* out = output.stream();
  bool write_failed = false;
  int write_errno = 0;  // errno is per thread: a grouping thread may be the one that wrote
  // Returning false is what stops the run; the error number is saved at once, before another call
  // can change it.
  auto write = [&](const std::string& text) {
    write_failed = std::fwrite(text.data(), 1, text.size(), out) != text.size();
    if (write_failed) write_errno = errno;
    return !write_failed;
  };
  if (csv) write(layout.output_header());

  RunSummary summary;
  // The bar would break up responses written to the same terminal.
  const bool to_terminal = IsStandardStream(options.output) && isatty(STDOUT_FILENO) == 1;
  const RowUnit unit = csv ? RowUnit::kCsvRows : RowUnit::kLines;
  // The bar also needs stderr to be a terminal, so a redirected log does not collect its redraws.
  ProgressBar progress(stderr, !options.quiet && !to_terminal && isatty(STDERR_FILENO) == 1, total_bytes, unit);
  auto advance = [&](std::uint64_t records, std::uint64_t bytes) { progress.Advance(records, bytes); };
  // The CSV source continues with the reader that took the header, so its first record is the row
  // after it.
  std::unique_ptr<ChunkSource> source =
      csv ? MakeCsvSource(reader, lines, layout, chunk_rows) : MakeJsonLinesSource(lines, chunk_rows);

  bool ok = true;
  ThreadTimes times;
  if (jobs == 1) {
    Chunk chunk;
    std::string text;
    std::uint64_t records = 0;
    // Next returns false both at the end of the input and on a read error; only the source's error
    // text, checked after the loop, tells them apart.
    while (ok && source->Next(chunk)) {
      grouper->Group(chunk, text, summary);
      ok = write(text);
      records += chunk.records;
      advance(records, source->bytes_read());
    }
    if (ok && !source->error().empty()) {
      ok = false;
      error = source->error();
    }
    if (!ok && !write_failed) error = "cannot read the input " + InputName(options.input) + ": " + error;
  } else {
    ok = in_threads ? GroupInThreads(groupers, *source, write, advance, summary, error, &times)
                    : pool.Run(*source, write, advance, summary, error);
    // A source error means that the input failed; without one, the error comes from the grouping
    // itself. Write failures are left for the commit to report.
    if (!ok && !write_failed) {
      if (!source->error().empty()) {
        error = "cannot read the input " + InputName(options.input) + ": " + error;
      } else {
        error += "; the run is abandoned and no output is written";
      }
    }
  }
  progress.Finish();
  // Returning before Commit is what keeps a partial result from the output's path. A failed write
  // goes on to Commit instead, to get its reason.
  if (!ok && !write_failed) {
    Fail(error);
    return 1;
  }
  // A failed write shows again, with its reason, when the output is committed.
  if (write_failed) errno = write_errno;
  // From here on the output stays, even when library failures below turn the exit status into 1.
  if (!output.Commit(error)) {
    Fail(error);
    return 1;
  }
  if (!options.quiet) {
    summary.Write(std::cerr, unit, SecondsSince(start));
    if (!missing_required.empty()) std::cerr << "Required items not in the extract, never sent: " << missing_required << "\n";
  }
  // Printed even with --quiet. RUSAGE_SELF covers this process with all its threads but not the
  // workers, whose peak comes from the pool.
  if (options.stats) {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::cerr << "Peak memory: velmar " << self.ru_maxrss << " KiB";
    if (!here) std::cerr << ", largest of " << jobs << " workers " << pool.worker_peak_kib() << " KiB";
    std::cerr << "\n";
    if (in_threads) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "Threads: reading and cutting %.2f s, waiting for room %.2f s; %zu threads grouping %.2f s "
                    "(CPU %.2f s), waiting for chunks %.2f s, writing %.2f s, handing over %.2f s\n",
                    times.reading, times.waiting_for_room, jobs, times.grouping, times.grouping_cpu,
                    times.waiting_for_chunks, times.writing, times.handing_over);
      std::cerr << line;
    }
  }
  // Every record has its line, but some only say that the library failed on them: the run
  // did not do its work.
  if (summary.failures() > 0) {
    Fail(std::to_string(summary.failures()) + (summary.failures() == 1 ? " request" : " requests") +
         " failed in the library (see their error lines)");
    return 1;
  }
  // Reached only when no request failed outright, so a run reports one kind of library failure,
  // the graver first.
  if (summary.impact_failures() > 0) {
    Fail(std::to_string(summary.impact_failures()) + (summary.impact_failures() == 1 ? " regrouping" : " regroupings") +
         " of --impact failed in the library (see their Impact cells)");
    return 1;
  }
  return 0;
}

}  // namespace velmar::cli
