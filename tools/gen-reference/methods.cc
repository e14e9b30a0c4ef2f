/*
 * Keeps the table that ties each method's code and file name to its generator function, built on
 * the first call and returned by reference afterwards.
 */
#include "methods.h"

namespace velmar::gen {

const std::vector<MethodEntry>& Methods() {
  static const std::vector<MethodEntry> methods = {
      {"EM", "em.jsonl", AddEmergencyMedicine},
      {"NRD", "nrd.jsonl", AddRenalDialysis},
      {"ACC", "acc.jsonl", AddAdultCriticalCare},
      {"PCC", "pcc.jsonl", AddPaediatricCriticalCare},
      {"NCC", "ncc.jsonl", AddNeonatalCriticalCare},
      {"APC", "apc.jsonl", AddAdmittedPatientCare},
      {"NAC", "nac.jsonl", AddNonAdmittedConsultations},
  };
  return methods;
}

}  // namespace velmar::gen
