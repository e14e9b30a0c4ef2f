#include "refdata/item_kind.h"

#include <string>

#include <boost/unordered_map.hpp>

#include "refdata/name_hash.h"

namespace velmar {
namespace {

using KindTable = boost::unordered_map<std::string, std::int32_t, NameHash, NameEqual>;

KindTable BuildKinds() {
  KindTable kinds;
  for (const char* name : {"UnbundledHRG", "Procedure", "ProcedureOld", "CCAC", "RenalBBV",
                           "Treat", "Invest", "ACCDays", "Diagnosis", "DiagnosisCC",
                           "EpiDurArray", "SSC", "SpellSSC", "BP"}) {
    kinds[name] = kKindList;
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
    kinds[name] = kKindSingle;
  }
  return kinds;
}

const KindTable kKinds = BuildKinds();

}  // namespace

std::int32_t ItemKind(std::string_view name) {
  auto it = kKinds.find(name, NameHash(), NameEqual());
  return it == kKinds.end() ? kKindUnknown : it->second;
}

}  // namespace velmar
