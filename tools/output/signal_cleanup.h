// Files to remove should a signal end the process: the named temporary files an output is
// written to where the file system has no files without a name. A handler, installed while
// at least one file is registered and only for the signals whose action is still the
// default one that ends the process, removes every registered file and then lets the signal
// end the process as it would have. Signals the process ignores or handles itself are left
// alone, and SIGKILL and SIGSTOP cannot be caught at all.
//
// Thread rules: RemoveOnSignal and ForgetOnSignal are called from one thread at a time; the
// handler may run on any thread.
#pragma once

namespace velmar::tools {

// Registers the file `name` of the folder open as `dir_fd` for removal by the handler. Both
// must stay valid until ForgetOnSignal. Returns the registration to pass to ForgetOnSignal,
// or -1 when no more files can be registered (the file is then not removed by a signal).
int RemoveOnSignal(int dir_fd, const char* name);

// Ends a registration of RemoveOnSignal; the file is left as it is. -1 is ignored.
void ForgetOnSignal(int registration);

}  // namespace velmar::tools
