// The spell's procedure lists, merged from its episodes before the spell is grouped.
#pragma once

#include "record/data_record.h"

namespace velmar {

// Replaces the spell's "Procedure" list (one the request gave the spell included) and
// spell.episode_refs with the episodes' procedures in request order, each position
// recording the episode it came from. Empty codes are dropped, except that a run of them
// followed by a further code of the same episode leaves one empty value before that code;
// episodes are separated by "|" (attributed to the episode before it). Appends every
// episode's "ProcedureOld" values to the spell's "ProcedureOld" (created when absent).
// Returns whether every episode's valid flag is true.
bool MergeSpellProcedures(SpellData& spell);

}  // namespace velmar
