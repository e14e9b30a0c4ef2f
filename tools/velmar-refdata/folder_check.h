// velmar-refdata check: a reference folder put through the plug-in's own preparation, and
// through what that preparation takes quietly.
#pragma once

#include <string>

namespace velmar::refdata_tool {

// Prepares a Processor from `dir` (a trailing separator is added when missing) with its
// files deciphered with `key`, prints what each table received, and refuses the set (exit
// status 1) when the preparation fails, when a file's loading ended before its last record,
// when a table is empty, or when a file's deciphered text cannot be a reference file (wrong
// key?) or is not a whole number of cipher blocks. Prints the preparation's report: records
// left unloaded as problems, unchecked items as warnings (a set may lack a list on purpose).
// Returns the exit status.
int CheckFolder(const std::string& dir, const std::string& key);

}  // namespace velmar::refdata_tool
