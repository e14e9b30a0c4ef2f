// What every part of the generator shares: the scale, the random numbers, the reference
// records being built and the code universe the records and requests draw from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_builder.h"

namespace velmar::gen {

// The sizes of a real reference set, at scale 1.
struct Volumes {
  std::size_t icd_codes = 20000;
  std::size_t opcs_codes = 12000;
  std::size_t triggers = 250000;
  std::size_t lists = 300000;
  std::size_t rules = 50000;
  std::size_t validations = 20000;
  std::size_t combinations = 5000;
  std::size_t requests = 20000;  // requests per method; a multi-day stay counts as one
  Volumes Scaled(double scale) const;
};

// The codes the shared tables and the requests are made of. Every code is unique within
// its kind; the first `valid_*` codes of each kind are in the validation lists "ICD" and
// "OPCS", so requests that must pass validation draw from those.
struct CodeUniverse {
  std::vector<std::string> icd;   // ICD-10 shaped: "K358", "A09X", "M2406"
  std::vector<std::string> opcs;  // OPCS-4 shaped: "H011" (never Y or Z, the approach and
                                  // site chapters)
  std::vector<std::string> approach;  // "Y751" ...
  std::vector<std::string> site;      // "Z942" ...
  std::vector<std::string> hrgs;      // HRG shaped: "FZ38H"; none begins with "U"
  std::size_t valid_icd = 0;
  std::size_t valid_opcs = 0;

  // REQUIRES: valid_icd > 0 (and valid_opcs > 0).
  const std::string& AnyValidIcd(Rng& rng) const { return icd[rng.Below(static_cast<std::uint32_t>(valid_icd))]; }
  const std::string& AnyValidOpcs(Rng& rng) const { return opcs[rng.Below(static_cast<std::uint32_t>(valid_opcs))]; }
  const std::string& AnyHrg(Rng& rng) const { return hrgs[rng.Below(static_cast<std::uint32_t>(hrgs.size()))]; }

  static CodeUniverse Make(const Volumes& volumes, Rng& rng);
};

struct GeneratorContext {
  Volumes volumes;
  Rng rng;
  ReferenceBuilder reference;
  CodeUniverse codes;
  bool hospital_stages_added = false;  // see AddHospitalStageTables
};

// The requests of one method, one JSON document per line.
struct RequestFile {
  std::string method;  // "EM"
  std::string name;    // "em.jsonl"
  std::vector<std::string> lines;
};

// Compact dates: `days` after 2023-01-01 as YYYYMMDD.
std::string CompactDate(std::int32_t days);

}  // namespace velmar::gen
