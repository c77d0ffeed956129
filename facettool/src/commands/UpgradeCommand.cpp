// "--upgrade": reads a document into the model and writes it back in the current package
// format, in place or to "--output-file".

#include <FacetryModel/ToolCommand.h>

namespace facetry {

class ToolCommand::Upgrade final : public ToolCommand::IconMutatingCommand {
public:
    explicit Upgrade(Arguments arguments) : IconMutatingCommand(std::move(arguments)) {}
    static Arguments::Grammar argumentGrammar() { return {{"output-file", Arguments::ArgumentKind::value}}; }
    // Reading and writing the document is the whole upgrade.
    void process(IconComposition&) override {}
};

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::Upgrade, "FacettoolUpgradeCommand");

} // namespace facetry
