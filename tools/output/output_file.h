// Where a program writes an output the user names: an output never destroys what was there.
//
//  - "" or "-": standard output.
//  - A descriptor of this process named as a path (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
//    or a link to one): written through a copy of that descriptor, which keeps its offset and
//    flags as the shell's own redirection would.
//  - Anything else that is not a regular file (a device, a FIFO, another process's
//    descriptor): opened for writing and written into as it is; never replaced. What was
//    written before a failure stays written, as on standard output.
//  - A symlink is followed: its target is what is written into or replaced, in the target's
//    folder; the link stays as it is. A link to nothing creates its target.
//  - A regular file, or a name not yet there: written to a file without a name in the same
//    folder (O_TMPFILE), which Commit() names only when it is complete, linking it and
//    renaming it over the output. Until then the output is as it was, and whatever ends the
//    process, SIGKILL included, leaves no file behind. Where the file system has no files
//    without a name, a temporary file ".NAME.velmar-XXXXXX" beside the output takes its
//    place; a failure removes it, and so does any signal that ends the process and can be
//    caught (SIGKILL cannot).
//  A replaced file keeps its permission bits, and its owner and group where the process may
//  give them; a new file gets `OutputOptions::mode` less the umask.
//
// Thread rules: an OutputFile is used by one thread; Open, Commit and destruction of all the
// OutputFiles of a process happen on one thread at a time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::tools {

struct OutputOptions {
  mode_t mode = 0666;   // of a new file, less the umask
  bool unnamed = true;  // false: always the named temporary file, as where unnamed files are not
                        // to be had (lets the tests reach that path on any file system)
};

class OutputFile {
 public:
  OutputFile() = default;
  // Unless Commit() succeeded: closes the output and removes what was written for a file,
  // which leaves the output as it was.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` as the file comment above says. False with `error` set ("cannot write the
  // output PATH: ...") when that cannot be done: a folder, a missing folder, no permission.
  // A FIFO blocks here until it has a reader. REQUIRES: called once.
  bool Open(const std::string& path, std::string& error, const OutputOptions& options = {});

  // The stream to write to. REQUIRES: Open() returned true, and Finish() has not run.
  std::FILE* stream() const { return stream_; }

  // Flushes what was written and, for a file, syncs it to disk and closes the stream: after
  // it, only naming the file remains, which fails only where the folder refuses it. Lets a
  // program finish several outputs before naming any. False with `error` set on any failed
  // write. Commit() calls it when it has not run.
  bool Finish(std::string& error);

  // Finish(), then gives a file its name. False with `error` set on any failure, in which
  // case a file's output is as it was.
  bool Commit(std::string& error);

 private:
  enum class Kind { kNone, kStandardOutput, kDirect, kUnnamed, kNamedTemporary };

  bool OpenDirect(int fd, std::string& error);
  bool OpenInFolder(const std::string& target, const struct stat* existing, const OutputOptions& options,
                    std::string& error);
  bool OpenStream(int fd, std::string& error);
  bool NameUnnamed(std::string& error);
  // Gives temp_name_ fresh temporary names in the folder, each registered for removal on a
  // signal, until `make` (which creates the name) succeeds: true then. False, with errno
  // set and nothing registered, once `make` fails for another reason than the name being
  // taken, or after a hundred names taken.
  template <typename Make>
  bool UnderTemporaryName(Make make);
  bool Fail(std::string& error, const std::string& what);
  void Discard();

  Kind kind_ = Kind::kNone;
  std::string path_;  // as the user gave it, for messages
  std::FILE* stream_ = nullptr;
  bool finished_ = false;
  bool committed_ = false;

  // A file in a folder: the folder (O_PATH), the output's name in it, the file written.
  int dir_fd_ = -1;
  std::string folder_;  // for messages
  std::string name_;
  int fd_ = -1;
  bool replaces_ = false;    // the name holds a regular file now
  bool set_mode_ = false;    // whether final_mode_ is set on the file before it is named
  mode_t final_mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  std::string temp_name_;    // kNamedTemporary, and kUnnamed while it is being named
  int cleanup_ = -1;         // registration of temp_name_ for removal on a signal
  std::vector<char> buffer_;  // the stream's buffer; outlives it
};

// Writes `text` to `path` as OutputFile does, in one go. False with `error` set on failure.
bool WriteWholeFile(const std::string& path, std::string_view text, std::string& error,
                    const OutputOptions& options = {});

}  // namespace velmar::tools
