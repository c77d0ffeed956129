#include "FacetryModel/ToolCommand.h"

namespace facetry {

namespace {

using Line = std::vector<std::string>;

// program, input, "--export-build-intermediary", "fully-specialize-for", platform, folder
Line translateBuildIntermediary(const Line& line) {
    // Without a platform after "fully-specialize-for" there is nothing to name; the line is
    // left as it is and the parse reports the stray element.
    if (line.size() < 5 || line[3] != "fully-specialize-for") return line;
    Line result(line.begin(), line.begin() + 2);
    result.push_back("--export-intermediate-representation");
    result.push_back("--platform");
    result.push_back(line[4]);
    result.push_back("--output-directory");
    result.insert(result.end(), line.begin() + 5, line.end());
    return result;
}

// program, input, "--export-preview", platform, rendition, width, height, scale,
// [light angle, [tint colour, [tint strength]]], output file
Line translatePreview(const Line& line) {
    static const char* const names[] = {"--platform", "--rendition", "--width", "--height", "--scale"};
    Line result(line.begin(), line.begin() + 2);
    result.push_back("--export-image");
    for (std::size_t i = 0; i < 5; ++i) {
        result.push_back(names[i]);
        result.push_back(line[3 + i]);
    }
    if (line.size() >= 10) result.insert(result.end(), {"--light-angle", line[8]});
    if (line.size() >= 11) result.insert(result.end(), {"--tint-color", line[9]});
    if (line.size() == 12) result.insert(result.end(), {"--tint-strength", line[10]});
    result.insert(result.end(), {"--output-file", line.back()});
    return result;
}

} // namespace

std::vector<std::string> ToolCommand::translateLegacyArguments(const std::vector<std::string>& line) {
    if (line.size() < 3 || line[1].starts_with("--")) return line;
    const std::string& word = line[2];
    if (word == "--export-build-intermediary") return translateBuildIntermediary(line);
    if (word == "--upgrade" && line.size() == 4) {
        if (line[3].starts_with("--")) return line;
        return {line[0], line[1], line[2], "--output-file", line[3]};
    }
    if (word == "--export-preview" && line.size() >= 9) return translatePreview(line);
    return line;
}

} // namespace facetry
