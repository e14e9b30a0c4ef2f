// The preparation floor: the six reference files deciphered with OpenSSL's Blowfish and
// split into records and fields, with nothing built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::bench {

struct FloorCounts {
  std::size_t bytes = 0;
  std::size_t records = 0;
  std::size_t fields = 0;
  std::uint64_t checksum = 0;  // of the field lengths, so that nothing is skipped
};

// Reads `folder`/<each of the six files> whole, deciphers it and splits it as the
// reference reader does (comma, double quote, line feed), skipping the header line of the
// trigger and combination files. False when a file cannot be read.
bool ReadReferenceFloor(const std::string& folder, std::string_view key, FloorCounts& counts);

// The plain-text size of the set: the files' lengths less the line feeds of filler at
// their ends.
std::size_t PlainTextBytes(const std::string& folder, std::string_view key);

}  // namespace velmar::bench
