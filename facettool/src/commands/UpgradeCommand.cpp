// "--upgrade": reads a document into the model and writes it back in the current package
// format, in place or to "--output-file".

#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/ProcessHeap.h>

#include <cstddef>

namespace facetry {

// Reading and writing a document of thousands of layers fills tens of megabytes of heap
// with small blocks; room for the largest documents the reader takes.
constexpr std::size_t kDocumentHeapRoom = std::size_t(96) << 20;

class ToolCommand::Upgrade final : public ToolCommand::IconMutatingCommand {
public:
    explicit Upgrade(Arguments arguments) : IconMutatingCommand(std::move(arguments)) {}
    static Arguments::Grammar argumentGrammar() { return {{"output-file", Arguments::ArgumentKind::value}}; }
    void run() override {
        dk::growHeapInHugePages(kDocumentHeapRoom);
        IconMutatingCommand::run();
    }
    // Reading and writing the document is the whole upgrade.
    void process(IconComposition&) override {}
};

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::Upgrade, "FacettoolUpgradeCommand");

} // namespace facetry
