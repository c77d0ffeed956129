// The command word help: the verbose usage text on standard output, and no JSON after it.

#include "../Usage.h"

#include <FacetryModel/ToolCommand.h>

namespace facetry {

class ToolCommand::Help final : public ToolCommand {
public:
    explicit Help(Arguments arguments) : ToolCommand(std::move(arguments)) {}
    static Arguments::Grammar argumentGrammar() { return {}; }
    void run() override { facettool::printUsage(true, *effectiveOutputFileHandle()); }
    bool alwaysWritesStructuredOutput() const override { return false; }
};

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::Help, "FacettoolHelpCommand");

} // namespace facetry
