/*
 * Turns fuzzer input into numbers and text, and prepares enciphered files for the targets to read.
 * The scratch folder and the sample set are function-local statics, made at first use and kept for
 * the process, so later inputs do not pay for them again. Setup failures go through Expect, which
 * aborts, while WriteEnciphered returns false and leaves the decision to its caller.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "refdata/blowfish.h"
#include "refdata/reference_data.h"
#include "velmar/build_settings.h"

namespace velmar::fuzz {
namespace {

namespace fs = std::filesystem;

// RAM-backed when available: the reader and loader targets write a file per input.
const fs::path& ScratchFolder() {
  static const fs::path folder = [] {
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm")
                                                        : fs::temp_directory_path();
    // The process id keeps fuzzers running side by side out of each other's files.
    fs::path dir = base / ("velmar-fuzz-" + std::to_string(getpid()));
    fs::create_directories(dir, error);
    Expect(!error, "cannot create the scratch folder");
    // Removed at exit so that long campaigns do not leave folders behind.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchFolder(), ignored);
    });
    return dir;
  }();
  return folder;
}

std::string SourceDir() {
  const char* env = std::getenv("VELMAR_SOURCE_DIR");
  // An empty variable counts as unset and falls back to the path given at build time.
  return env != nullptr && *env != '\0' ? env : VELMAR_FUZZ_SOURCE_DIR;
}

}  // namespace

std::uint8_t InputReader::Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

std::uint16_t InputReader::Word() {
  // Taken in a statement of its own because the operands of | have no fixed order of evaluation.
  // Bytes 0x12 0x34 give 0x1234; 0x12 alone gives 0x1200.
  const std::uint16_t high = Byte();
  return static_cast<std::uint16_t>(high << 8 | Byte());
}

std::uint32_t InputReader::Long() {
  const std::uint32_t high = Word();
  return high << 16 | Word();
}

std::string_view InputReader::Rest() {
  // A view into the fuzzer's buffer, not a copy; a second call gives an empty view.
  std::string_view rest(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
  pos_ = size_;
  return rest;
}

void Expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
  // Unlike assert, this check also holds in builds with NDEBUG.
  std::abort();
}

std::string ScratchPath(std::string_view name) { return (ScratchFolder() / name).string(); }

bool WriteEnciphered(const std::string& path, std::string_view plain, std::string_view key,
                     bool pad) {
  std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
  // 13 bytes grow to 16, while 16 or 0 stay as they are.
  if (pad) bytes.resize((bytes.size() + 7) / 8 * 8, static_cast<std::uint8_t>('\n'));
  Blowfish(key).EncryptBuffer(bytes.data(), bytes.size());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the stream, so a write that fails late still shows in the result.
  out.close();
  return static_cast<bool>(out);
}

std::string ReadSampleReferenceFile(std::string_view name) {
  const fs::path path = fs::path(SourceDir()) / "data" / "reference" / name;
  std::ifstream in(path, std::ios::binary);
  Expect(in.is_open(), "cannot read a bundled reference file (set VELMAR_SOURCE_DIR)");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& SampleReferencePrefix() {
  static const std::string prefix = [] {
    const fs::path dir = ScratchFolder() / "reference";
    std::error_code error;
    fs::create_directories(dir, error);
    Expect(!error, "cannot create the scratch reference folder");
    for (const char* file : {kValidationListsFile, kListsFile, kRuleDefsFile, kTriggersFile,
                             kCombinationFile, kCodeFile}) {
      std::string plain_name(file);
      plain_name.resize(plain_name.size() - 4);  // without ".enc"
      Expect(WriteEnciphered((dir / file).string(), ReadSampleReferenceFile(plain_name),
                             build::kReferenceKey, true),
             "cannot write the scratch reference set");
    }
    return dir.string() + "/";
  }();
  return prefix;
}

}  // namespace velmar::fuzz
