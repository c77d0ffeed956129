/*
 * Builds the help text as a list of lines, joins them with line feeds and hands the result to a
 * file handle in one write.
 */
#include "Usage.h"

#include <vector>

namespace facettool {

std::string usageText(bool verbose) {
    std::vector<std::string> lines;
    if (verbose) lines.insert(lines.end(), {"facettool processes Facetry documents", ""});
    lines.insert(
        lines.end(),
        {"Usage:", "",
         "    facettool input-document --export-image --output-file <output-file-path> --platform <platform> "
         "--rendition <rendition> --width <width> --height <height> --scale <scale> "
         "[--light-angle <light-angle>] [--tint-color <tint-color>] [--tint-strength <tint-strength>]",
         "", "    facettool --version", "", "Example Invocations:", "",
         "    facettool input-document.icon --export-image --output-file output.png --platform Pocketa "
         "--rendition Default --width 1024 --height 1024 --scale 2",
         "    facettool input-document.icon --export-image --output-file output.png --platform Pocketa "
         "--rendition TintedDark --width 1024 --height 1024 --scale 2 --tint-color 0.25 --tint-strength 0.75"});
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before every line but the first, so an empty entry comes out as a
        // blank line: "Usage:", "" and a third entry give one blank line between the two texts.
        // The last line is left open for the final line feed.
        if (i > 0) text.push_back('\n');
        text += lines[i];
    }
    text.push_back('\n');
    return text;
}

void printUsage(bool verbose, const facetry::FileHandle& handle) { handle.write(usageText(verbose)); }

} // namespace facettool
