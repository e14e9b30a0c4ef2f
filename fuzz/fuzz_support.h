// What the fuzz targets share: a reader over the fuzzer's bytes, a scratch file per
// process, the build's reference set enciphered once into a scratch folder, and a check
// that stops the run with a message when a target's expectation does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::fuzz {

// Takes bytes from the front of the input; past its end every byte reads as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte();
  std::uint16_t Word();
  std::uint32_t Long();
  // Everything not yet taken.
  std::string_view Rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Aborts with `what` on stderr when `condition` is false; libFuzzer then keeps the input.
void Expect(bool condition, const char* what);

// A file of this process's own under the scratch folder, named `name`.
std::string ScratchPath(std::string_view name);

// Writes `plain` enciphered with `key` to `path`. With `pad`, the text is first completed
// with line feeds to whole cipher blocks, as the maintainer tool does; without it a partial
// last block is enciphered as the cipher does one. False when the file cannot be written.
bool WriteEnciphered(const std::string& path, std::string_view plain, std::string_view key,
                     bool pad);

// The six bundled plain reference files enciphered with the build's key into a folder of
// this process's own, once; the folder text with its trailing '/'. Aborts when a file
// cannot be read or written.
const std::string& SampleReferencePrefix();

// The bundled plain reference file `name` ("Lists.csv" and the like).
std::string ReadSampleReferenceFile(std::string_view name);

}  // namespace velmar::fuzz
