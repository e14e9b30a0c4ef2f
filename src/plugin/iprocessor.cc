// IProcessor's exported special members, defined once inside the library so that hosts
// link against them rather than inline copies.
#include "velmar/velmar.h"

IProcessor::IProcessor() = default;
IProcessor::IProcessor(const IProcessor&) = default;
IProcessor& IProcessor::operator=(const IProcessor&) = default;
IProcessor::~IProcessor() = default;
