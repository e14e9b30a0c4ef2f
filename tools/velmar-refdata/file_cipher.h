// Enciphering and deciphering whole reference files, as velmar-refdata does them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text_scan.h"

namespace velmar::refdata_tool {

// A look at the plain text as it passes through EncipherFile (its input) or DecipherFile
// (its output, the last partial block left out), so that the input is read once: a pipe can
// be read only once. Once the text has ended, `accept` says whether the output may be named;
// when it says no, nothing is written and the result's error is empty (`accept` has said why).
struct TextVetting {
  explicit TextVetting(const Layout* layout) : scan(layout) {}
  TextScan scan;
  std::function<bool(const TextScan&)> accept;
};

// What a file operation did, or why it failed.
struct FileResult {
  bool ok = false;
  std::string error;           // when !ok: a message naming the file, never the key
  std::uint64_t bytes_in = 0;  // bytes read
  std::uint64_t filler = 0;    // EncipherFile: line feeds added to complete the last block
  // DecipherFile: bytes at the end of an input whose length is not a multiple of 8. They
  // were deciphered as a block completed with zeros and cannot be trusted.
  std::uint64_t undefined_tail = 0;
};

// The byte a text is completed with when its length is not a multiple of 8. The cipher
// works on whole 8-byte blocks, and a line feed is the one filler every reader of the
// reference files ignores: the first ends a last line that has none, and any further ones
// read as empty lines, records of one empty field, at which each table's loader stops.
inline constexpr char kFiller = '\n';

// Enciphers the file at `in` into `out`, completing the last block with kFiller. Reads the
// input in chunks, so memory stays bounded whatever its size. `out` is written as
// tools::OutputFile writes it: a file is replaced only once complete, and a new one gets the
// mode of any new file.
// REQUIRES: `in` and `out` are not the same file.
FileResult EncipherFile(const std::string& in, const std::string& out, std::string_view key,
                        TextVetting* vetting = nullptr);

// Deciphers the file at `in` into `out`, written as EncipherFile writes it, except that a new
// file is readable by its owner alone (0600): it holds the reference data in clear. The
// output keeps any filler; it has exactly the length of the input.
// REQUIRES: `in` and `out` are not the same file.
FileResult DecipherFile(const std::string& in, const std::string& out, std::string_view key,
                        TextVetting* vetting = nullptr);

// One file of EncipherFiles.
struct FilePair {
  std::string in;
  std::string out;
};

// What EncipherFiles did: `files` holds a result for each pair when `ok`.
struct BatchResult {
  bool ok = false;
  std::string error;  // when !ok: the first failure, naming the file
  std::vector<FileResult> files;
};

// Enciphers each pair as EncipherFile does, replacing no output unless every one of them was
// written completely and synced.
// REQUIRES: no two paths of `files` are the same file.
BatchResult EncipherFiles(const std::vector<FilePair>& files, std::string_view key);

}  // namespace velmar::refdata_tool
