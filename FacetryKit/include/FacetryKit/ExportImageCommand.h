#pragma once

// facettool's "--export-image": renders one PNG image of the input document for a
// platform, rendition, size and tint and light settings, and writes it to the output
// file. The tool does not link FacetryKit; it finds this class by its runtime name
// "FacettoolExportImageCommand" after loading FacetryKit by path.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/ImageExport.h>
#include <FacetryModel/ToolCommand.h>

namespace facetry {

class FACETRY_KIT_EXPORT ToolCommand::ExportImage final : public ToolCommand {
public:
    explicit ExportImage(Arguments arguments);

    // Ten named arguments, each followed by its value.
    static Arguments::Grammar argumentGrammar();

    // Reads the document and the arguments, checks them, renders, encodes and replaces the
    // output file. Every failure is thrown; nothing is written unless rendering and
    // encoding succeeded.
    void run() override;

private:
    // The values of the command line, read in order; the first failing read is thrown.
    ImageExportRequest request() const;
};

} // namespace facetry
