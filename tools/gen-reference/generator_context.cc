#include "generator_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace velmar::gen {
namespace {

std::size_t Scale(std::size_t count, double scale) {
  return static_cast<std::size_t>(std::llround(static_cast<double>(count) * scale));
}

// Draws `count` distinct codes from `make`.
template <typename Make>
std::vector<std::string> Distinct(std::size_t count, Rng& rng, Make make) {
  std::vector<std::string> codes;
  std::unordered_set<std::string> seen;
  codes.reserve(count);
  while (codes.size() < count) {
    std::string code = make(rng);
    if (seen.insert(code).second) codes.push_back(std::move(code));
  }
  return codes;
}

char Digit(Rng& rng) { return static_cast<char>('0' + rng.Below(10)); }

}  // namespace

Volumes Volumes::Scaled(double scale) const {
  Volumes v;
  v.icd_codes = std::max<std::size_t>(Scale(icd_codes, scale), 200);
  v.opcs_codes = std::max<std::size_t>(Scale(opcs_codes, scale), 120);
  v.triggers = Scale(triggers, scale);
  v.lists = Scale(lists, scale);
  v.rules = Scale(rules, scale);
  v.validations = Scale(validations, scale);
  v.combinations = Scale(combinations, scale);
  v.requests = std::max<std::size_t>(Scale(requests, scale), 20);
  return v;
}

CodeUniverse CodeUniverse::Make(const Volumes& volumes, Rng& rng) {
  CodeUniverse u;
  // ICD-10: a chapter letter (U is reserved), two digits, a digit or "X", and for one code
  // in five a fifth digit.
  static constexpr char kIcdLetters[] = "ABCDEFGHIJKLMNOPQRSTVWXYZ";
  u.icd = Distinct(volumes.icd_codes, rng, [](Rng& r) {
    std::string code;
    code.push_back(kIcdLetters[r.Below(25)]);
    code.push_back(Digit(r));
    code.push_back(Digit(r));
    const std::uint32_t fourth = r.Below(11);
    code.push_back(fourth == 10 ? 'X' : static_cast<char>('0' + fourth));
    if (fourth != 10 && r.Percent(20)) code.push_back(Digit(r));
    return code;
  });
  // OPCS-4: a chapter letter A to X and three digits; Y and Z are the approach and site
  // chapters. Past three quarters of that space a fifth digit keeps large scales drawable.
  const bool long_opcs = volumes.opcs_codes > 18000;
  u.opcs = Distinct(volumes.opcs_codes, rng, [long_opcs](Rng& r) {
    std::string code;
    code.push_back(static_cast<char>('A' + r.Below(24)));
    for (int i = 0; i < 3; ++i) code.push_back(Digit(r));
    if (long_opcs && r.Percent(50)) code.push_back(Digit(r));
    return code;
  });
  u.approach = Distinct(60, rng, [](Rng& r) {
    return std::string("Y7") + Digit(r) + Digit(r);
  });
  u.site = Distinct(900, rng, [](Rng& r) {
    return std::string("Z") + Digit(r) + Digit(r) + Digit(r);
  });
  static constexpr char kSplits[] = "ABCDEFGHZ";
  u.hrgs = Distinct(2600, rng, [](Rng& r) {
    std::string code;
    code.push_back(kIcdLetters[r.Below(25)]);  // never "U": that marks an error HRG
    code.push_back(static_cast<char>('A' + r.Below(26)));
    code.push_back(Digit(r));
    code.push_back(Digit(r));
    code.push_back(kSplits[r.Below(9)]);
    return code;
  });
  // The codes valid for grouping fill most of the validation file, in the proportion of
  // the two classifications.
  const double valid_share = static_cast<double>(volumes.validations) * 0.92 /
                             static_cast<double>(volumes.icd_codes + volumes.opcs_codes);
  u.valid_icd = std::clamp<std::size_t>(
      static_cast<std::size_t>(valid_share * static_cast<double>(u.icd.size())), 1, u.icd.size());
  u.valid_opcs = std::clamp<std::size_t>(
      static_cast<std::size_t>(valid_share * static_cast<double>(u.opcs.size())), 1,
      u.opcs.size());
  return u;
}

std::string CompactDate(std::int32_t days) {
  // Civil date from a day count (days since 1970-01-01), 2023-01-01 being day 19358.
  std::int64_t z = 19358 + static_cast<std::int64_t>(days) + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return text;
}

}  // namespace velmar::gen
