// Small helpers the method functions share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "generator_context.h"

namespace velmar::gen {

// Two-digit code text: 7 -> "07".
std::string TwoDigits(int number);

// A count drawn with the given weights: weights[i] is the weight of count first + i.
int WeightedCount(Rng& rng, int first, std::initializer_list<int> weights);

// `count` distinct values of `from` (all of them when it holds fewer), in drawn order.
std::vector<std::string> DistinctPicks(Rng& rng, const std::vector<std::string>& from, int count);

// printf-style formatting into a string, for the short codes the tables are made of.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `prefix` followed by `number` in decimal: ("EM", 7) -> "EM7".
std::string NumberedId(const char* prefix, std::size_t number);

// The number of requests (or stays) a method writes: its share of the volume.
std::size_t RequestCount(const GeneratorContext& context, double share = 1.0);

}  // namespace velmar::gen
