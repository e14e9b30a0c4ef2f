/*
 * Tells whether an item name holds a single value or a list. BuildKinds puts the catalogued
 * literals into a fixed table once, at static initialisation, and ItemKind then probes it with the
 * hash the ItemName already carries. A name that is not in the table ends its probe at an empty
 * slot and comes back as kKindUnknown.
 */
#include "refdata/item_kind.h"

#include <array>
#include <cstddef>

namespace velmar {
namespace {

// Every name the plug-in knows, in one open-addressing table of the names' hashes, so that
// a kind costs a probe or two (the response writer asks it for every output field).
class KindTable {
 public:
  // A name added twice overwrites its own slot, so the later kind stands. `kind` must not be
  // kKindUnknown, which marks a slot as empty.
  void Add(std::string_view name, std::int32_t kind) {
    const ItemName key(name);
    std::size_t i = key.hash() & (kSlots - 1);
    while (slots_[i].kind != kKindUnknown && slots_[i].name != name) i = (i + 1) & (kSlots - 1);
    slots_[i] = Slot{name, key.hash(), kind};
  }
  std::int32_t Find(ItemName key) const {
    for (std::size_t i = key.hash() & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot& slot = slots_[i];
      // The search ends because empty slots remain: 87 names in 512 slots, about 17% full.
      if (slot.kind == kKindUnknown) return kKindUnknown;
      // Comparing hashes first spares the text comparison for nearly every other name met on the
      // way.
      if (slot.hash == key.hash() && slot.name == key.name()) return slot.kind;
    }
  }

 private:
  // Must stay a power of two, as the probes wrap with `& (kSlots - 1)`.
  static constexpr std::size_t kSlots = 512;  // at most a quarter full
  struct Slot {
    std::string_view name;  // a literal of BuildKinds
    std::uint32_t hash = 0;
    std::int32_t kind = kKindUnknown;
  };
  std::array<Slot, kSlots> slots_{};
};

KindTable BuildKinds() {
  KindTable kinds;
  for (const char* name : {"UnbundledHRG", "Procedure", "ProcedureOld", "CCAC", "RenalBBV",
                           "Treat", "Invest", "ACCDays", "Diagnosis", "DiagnosisCC",
                           "EpiDurArray", "SSC", "SpellSSC", "BP"}) {
    kinds.Add(name, kKindList);
  }
  for (const char* name :
       {"HRG", "ALT_HRG", "GroupingMethodFlag", "DGVP", "Loopback1", "Loopback2", "Loopback3",
        "Id", "Age", "SEX", "RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV",
        "MAINSPEF", "TRETSPEF", "FIRSTATT", "AEPatGroup", "ACC_CCUF", "BCSD", "ACSD", "BRSD",
        "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D", "CC_Start_Date",
        "CC_Discharge_Date", "Calc_CC_Days", "Flag", "PCC_CCUF", "PerWt", "PerWtBand",
        "GestLen", "Age_days", "NCC_CCUF", "CCDate", "DISDATE", "EpiCount", "ADMISORC",
        "ADMIMETH", "CLASSPAT", "CRITICALCAREDAYS", "DISDEST", "DISMETH", "EpiDur",
        "REHABILITATIONDAYS", "NEOCARE", "PBC", "SPCDAYS", "SpellReportFlag", "PDiag",
        "SDiag", "AgeType", "AdmiType", "AdmiTypeNE", "PSSCLASSPAT", "PSSAge", "PROCODET",
        "ReportingEpiDur", "Trimpoint", "ExcessBeddays", "SpellReportingEpiDur",
        "SpellTrimpoint", "SpellExcessBeddays", "EpiDurV", "EpiDurValue",
        "SpellEpiDurValue"}) {
    kinds.Add(name, kKindSingle);
  }
  return kinds;
}

const KindTable kKinds = BuildKinds();

}  // namespace

std::int32_t ItemKind(ItemName name) { return kKinds.Find(name); }

}  // namespace velmar
