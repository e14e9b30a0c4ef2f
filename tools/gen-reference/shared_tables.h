// The tables every method shares and the bulk of a real reference set: the supplementary
// code lists, the ages, the error texts, the validation lists of the two classifications,
// and the code-keyed lists, rules, core trigger entries ("Core1" by "ICD" and by "OPCS")
// and combinations that the diagnosis and procedure stages read.
#pragma once

#include <string>
#include <string_view>

#include "generator_context.h"

namespace velmar::gen {

// What the methods rely on: the rule "TRUE", the lists "Approach" and "Site", the
// validation list "Age" (0 to 120), the "UZ" error texts and the HRG texts.
void AddBaseTables(GeneratorContext& context);

// Fills every file up to its volume with code-keyed records. Runs after the methods, so
// that the totals match the volumes whatever the methods added.
void FillSharedTables(GeneratorContext& context);

// A readable text for an HRG code, the same for the same code.
std::string HrgText(std::string_view hrg);

}  // namespace velmar::gen
