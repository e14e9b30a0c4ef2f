// One function per grouping method: each adds the reference records its method needs to
// prepare (its stages, trigger fields, lists and validation lists) and writes requests of
// the shapes that method receives. A new method is one more function and one more line in
// Methods().
#pragma once

#include <vector>

#include "generator_context.h"

namespace velmar::gen {

using MethodGenerator = void (*)(GeneratorContext& context, RequestFile& requests);

struct MethodEntry {
  const char* code;  // the request's "Group"
  const char* file;  // the request file's name
  MethodGenerator generate;
};

// Every method the generator knows, in the order their records are added.
const std::vector<MethodEntry>& Methods();

void AddEmergencyMedicine(GeneratorContext& context, RequestFile& requests);    // "EM"
void AddRenalDialysis(GeneratorContext& context, RequestFile& requests);        // "NRD"
void AddAdultCriticalCare(GeneratorContext& context, RequestFile& requests);    // "ACC"
void AddPaediatricCriticalCare(GeneratorContext& context, RequestFile& requests);  // "PCC"
void AddNeonatalCriticalCare(GeneratorContext& context, RequestFile& requests);    // "NCC"
void AddAdmittedPatientCare(GeneratorContext& context, RequestFile& requests);     // "APC"
void AddNonAdmittedConsultations(GeneratorContext& context, RequestFile& requests);  // "NAC"

// The stages the admitted and outpatient methods share (trauma, burns, exceptions,
// unbundling, specialist palliative care, best practice, payment by results), their lists
// and the validation lists of the hospital data items. Added once, by whichever of the two
// methods comes first.
void AddHospitalStageTables(GeneratorContext& context);

// The treatment specialties of the hospital methods ("100", "101", ...).
const std::vector<std::string>& Specialties();

}  // namespace velmar::gen
