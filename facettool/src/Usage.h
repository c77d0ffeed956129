#pragma once

#include <FacetryModel/FileHandle.h>

#include <string>

namespace facettool {

// The usage text; the verbose form, which the help command gives, adds a title line and
// an empty line in front.
std::string usageText(bool verbose);
// Writes the usage text to the handle; a write failure is thrown.
void printUsage(bool verbose, const facetry::FileHandle& handle);

} // namespace facettool
