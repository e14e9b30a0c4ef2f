/*
 * Builds the whole reference set in memory, then writes it out with its request files. One context
 * carries the volumes, random generator, codes and reference tables through the steps, so their
 * order matters: codes first, then base tables, methods and shared tables. Writing starts only
 * after that, and the first failure ends the run with its message in the result.
 */
#include "generator.h"

#include <filesystem>
#include <system_error>

#include "generator_context.h"
#include "methods.h"
#include "output/output_file.h"
#include "shared_tables.h"

namespace velmar::gen {
namespace {

namespace fs = std::filesystem;

bool WriteText(const fs::path& path, const std::string& text, std::string& error) {
  return tools::WriteWholeFile(path.string(), text, error);
}

}  // namespace

GeneratorResult Generate(const GeneratorOptions& options, std::string_view key) {
  GeneratorResult result;
  std::error_code fs_error;
  const fs::path out(options.out);
  fs::create_directories(out / "requests", fs_error);
  if (options.write_plain) fs::create_directories(out / "plain", fs_error);
  if (fs_error) {
    result.error = "cannot create " + out.string() + ": " + fs_error.message();
    return result;
  }

  // Scaled keeps minimums, so even a tiny scale leaves 200 ICD codes, 120 OPCS codes and 20
  // requests.
  GeneratorContext context{Volumes().Scaled(options.scale), Rng(options.seed), {}, {}};
  context.codes = CodeUniverse::Make(context.volumes, context.rng);
  AddBaseTables(context);
  std::vector<RequestFile> request_files;
  for (const MethodEntry& method : Methods()) {
    RequestFile file{method.code, method.file, {}};
    method.generate(context, file);
    request_files.push_back(std::move(file));
  }
  FillSharedTables(context);

  const ReferenceBuilder& ref = context.reference;
  if (!ref.WriteEnciphered(out.string(), key, result.error)) return result;
  for (int i = 0; i < kRefFileCount; ++i) {
    const RefFile file = static_cast<RefFile>(i);
    const std::string name = EncipheredName(file);
    result.files.push_back({name, ref.Records(file), ref.Text(file).size()});
    // Dropping the last four characters removes ".enc": "Lists.csv.enc" is written as
    // "plain/Lists.csv".
    if (options.write_plain &&
        !WriteText(out / "plain" / name.substr(0, name.size() - 4), ref.Text(file), result.error)) {
      return result;
    }
  }
  for (const RequestFile& file : request_files) {
    std::string text;
    // The last line gets a newline too, so two lines of 10 characters count as 22 bytes.
    for (const std::string& line : file.lines) text.append(line).push_back('\n');
    if (!WriteText(out / "requests" / file.name, text, result.error)) return result;
    result.files.push_back({"requests/" + file.name, file.lines.size(), text.size()});
  }
  // Set only here, so an early return leaves ok false, even if files already lists some output.
  result.ok = true;
  return result;
}

}  // namespace velmar::gen
