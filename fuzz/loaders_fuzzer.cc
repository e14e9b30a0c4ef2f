// The six reference loaders on fuzzed plain text enciphered with the build's key. The
// first byte chooses the loader (modulo 6, in loading order) and, with bit 7, whether the
// text is left without its completing line feeds. The tables a loader refers to are the
// bundled set's, loaded once, so that the names the text gives can be found.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "refdata/reference_data.h"
#include "refdata/reference_loaders.h"
#include "velmar/build_settings.h"

namespace {

using velmar::fuzz::Expect;

const velmar::ReferenceData& Bundled() {
  static velmar::ReferenceData* data = [] {
    auto* d = new velmar::ReferenceData;
    Expect(d->Load(velmar::fuzz::SampleReferencePrefix().c_str()),
           "the bundled reference set did not load");
    return d;
  }();
  return *data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = velmar::fuzz::ScratchPath("loader.csv.enc");
  const velmar::ReferenceData& bundled = Bundled();

  velmar::fuzz::InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  Expect(velmar::fuzz::WriteEnciphered(path, input.Rest(), velmar::build::kReferenceKey,
                                       (choice & 0x80) == 0),
         "cannot write the scratch file");
  const std::string_view key = velmar::build::kReferenceKey;
  velmar::LoadError error;
  velmar::EarlyEnd end;
  velmar::LoadOutcome outcome;
  velmar::SymbolTable symbols;
  velmar::CodeListIndex index;
  switch (choice % 6) {
    case 0: {
      velmar::ValidationListTable table;
      outcome = velmar::LoadValidationLists(path, key, symbols, index, table, error, &end);
      break;
    }
    case 1: {
      velmar::ListTable table;
      outcome = velmar::LoadLists(path, key, symbols, index, table, error, &end);
      break;
    }
    case 2: {
      velmar::RuleTable table;
      outcome = velmar::LoadRuleDefs(path, key, bundled.lists(), table, error, &end);
      break;
    }
    case 3: {
      velmar::TriggerTable table;
      outcome = velmar::LoadTriggers(path, key, symbols, bundled.rules(), table, error, &end);
      break;
    }
    case 4: {
      velmar::CombinationTable table(symbols);
      outcome = velmar::LoadCombination(path, key, symbols, bundled.rules(), table, error, &end);
      break;
    }
    default: {
      velmar::CodeTextTable table;
      outcome = velmar::LoadCodeTexts(path, key, table, error, &end);
      break;
    }
  }
  Expect(outcome != velmar::LoadOutcome::kNotOpened, "the scratch file did not open");
  if (outcome == velmar::LoadOutcome::kStopped) {
    Expect(error.record > 0 && error.line >= error.record && !error.text.empty(),
           "a stopped load does not say where and why");
    Expect(end.record == 0, "a stopped load noted an early end");
  } else {
    Expect(error.empty(), "a completed load left an error");
    // Records begin on a line of their own at least, so lines never fall behind records.
    Expect(end.record == 0 || (end.line >= end.record && end.records_left > 0),
           "an early end does not say where or how much was left");
  }
  return 0;
}
