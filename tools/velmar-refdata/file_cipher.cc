#include "file_cipher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "output/output_file.h"
#include "refdata/blowfish.h"

namespace velmar::refdata_tool {
namespace {

constexpr std::size_t kChunkSize = 4096;  // a multiple of 8, so blocks never straddle chunks

// Opens the input before the output, so that a missing input is told without waiting on
// an output that is a FIFO.
bool OpenInput(const std::string& path, std::ifstream& in, FileResult& result) {
  in.open(path, std::ios::binary);
  if (!in.is_open()) result.error = "cannot open " + path + " for reading";
  return in.is_open();
}

// Enciphers or deciphers `in`, the file at `in_path`, into `out`, open and not yet finished.
FileResult Transform(std::ifstream& in, const std::string& in_path, tools::OutputFile& out, std::string_view key,
                     bool encipher, TextVetting* vetting = nullptr) {
  FileResult result;
  const Blowfish cipher(key);
  std::array<std::uint8_t, kChunkSize> chunk;
  for (;;) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    std::size_t size = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
      result.error = "cannot read " + in_path;
      return result;
    }
    result.bytes_in += size;
    if (vetting != nullptr && encipher) vetting->scan.Feed(reinterpret_cast<const char*>(chunk.data()), size);
    if (size % 8 != 0) {
      if (encipher) {
        const std::size_t whole = (size + 7) / 8 * 8;
        result.filler = whole - size;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(size),
                  chunk.begin() + static_cast<std::ptrdiff_t>(whole),
                  static_cast<std::uint8_t>(kFiller));
        size = whole;
      } else {
        result.undefined_tail = size % 8;
      }
    }
    if (encipher) {
      cipher.EncryptBuffer(chunk.data(), size);
    } else {
      cipher.DecryptBuffer(chunk.data(), size);
      if (vetting != nullptr) {
        vetting->scan.Feed(reinterpret_cast<const char*>(chunk.data()), size - result.undefined_tail);
      }
    }
    if (std::fwrite(chunk.data(), 1, size, out.stream()) != size) {
      // Flushing again gives the reason (a full disk, a file size limit).
      if (out.Finish(result.error)) result.error = "cannot write the output";
      return result;
    }
    if (size < chunk.size() || !in) break;
  }
  if (vetting != nullptr) {
    vetting->scan.Finish();
    if (vetting->accept && !vetting->accept(vetting->scan)) return result;
  }
  if (!out.Finish(result.error)) return result;
  result.ok = true;
  return result;
}

FileResult TransformFile(const std::string& in, const std::string& out_path, std::string_view key, bool encipher,
                         TextVetting* vetting) {
  FileResult result;
  std::ifstream input;
  if (!OpenInput(in, input, result)) return result;
  tools::OutputFile out;
  tools::OutputOptions options;
  if (!encipher) options.mode = 0600;
  if (!out.Open(out_path, result.error, options)) return result;
  result = Transform(input, in, out, key, encipher, vetting);
  if (result.ok && !out.Commit(result.error)) result.ok = false;
  return result;
}

}  // namespace

FileResult EncipherFile(const std::string& in, const std::string& out, std::string_view key,
                        TextVetting* vetting) {
  return TransformFile(in, out, key, true, vetting);
}

FileResult DecipherFile(const std::string& in, const std::string& out, std::string_view key,
                        TextVetting* vetting) {
  return TransformFile(in, out, key, false, vetting);
}

BatchResult EncipherFiles(const std::vector<FilePair>& files, std::string_view key) {
  // Every output is written and synced before any is named, so that a failure on the way (a
  // full disk, a bad input) leaves every old file in place: a folder never mixes files of two
  // builds. Only naming can then fail, a rename in one folder that the writes have already
  // shown is writable; should it fail half-way all the same, the message names the file,
  // and the ones before it have been replaced.
  BatchResult batch;
  std::vector<std::unique_ptr<tools::OutputFile>> outputs;
  for (const FilePair& pair : files) {
    FileResult result;
    std::ifstream input;
    outputs.push_back(std::make_unique<tools::OutputFile>());
    if (!OpenInput(pair.in, input, result) || !outputs.back()->Open(pair.out, result.error)) {
      batch.error = result.error;
      return batch;
    }
    result = Transform(input, pair.in, *outputs.back(), key, true);
    if (!result.ok) {
      batch.error = result.error;
      return batch;
    }
    batch.files.push_back(result);
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!outputs[i]->Commit(batch.error)) {
      if (i > 0) batch.error += " (the files before it were replaced)";
      batch.files.clear();
      return batch;
    }
  }
  batch.ok = true;
  return batch;
}

}  // namespace velmar::refdata_tool
