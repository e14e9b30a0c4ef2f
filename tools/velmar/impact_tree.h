// The impact of each code (host/code_impact.h) printed for a reader after the explain trace:
// one line per episode with its result, one line per code with what its removal does ("no
// change" included), the new errors that explain an invalid result below it, and the spell.
#pragma once

#include <cstdio>

#include "host/code_impact.h"
#include "host/impact_report.h"

namespace velmar::cli {

// Prints `impact` to `out`, named by `labels`; in colour when `colour` is set (codes that
// change the result in yellow, those that change nothing dimmed, failures in red).
void PrintImpact(std::FILE* out, const host::SpellImpact& impact, const host::ImpactLabels& labels, bool colour);

}  // namespace velmar::cli
