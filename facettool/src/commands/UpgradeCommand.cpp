// "--upgrade": reads a document into the model and writes it back in the current package
// format, in place or to "--output-file".

#include <FacetryModel/ToolCommand.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace facetry {

namespace {

// Reading and writing a document of thousands of layers fills tens of megabytes of heap
// with small blocks. Faulted in a 4 KB page at a time, that memory costs more than the
// work done in it, above all on a busy machine; so the heap grows in one large step that
// is advised to take huge pages, and is faulted in 2 MB at a time. Where the system gives
// no huge pages the advice is not taken and nothing else changes.
void growHeapInHugePages() {
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    // Room for the largest documents the reader takes, in address space only until used.
    ::mallopt(M_TOP_PAD, 96 << 20);
    // Larger than anything free after start-up and below the size that gets a mapping of
    // its own, so the heap itself grows by it and the pad.
    void* block = std::malloc(hugePage);
    if (!block) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(std::uintptr_t(::getpagesize()) - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // Back to the heap's free top, where the document's blocks are carved from.
    std::free(block);
}

} // namespace

class ToolCommand::Upgrade final : public ToolCommand::IconMutatingCommand {
public:
    explicit Upgrade(Arguments arguments) : IconMutatingCommand(std::move(arguments)) {}
    static Arguments::Grammar argumentGrammar() { return {{"output-file", Arguments::ArgumentKind::value}}; }
    void run() override {
        growHeapInHugePages();
        IconMutatingCommand::run();
    }
    // Reading and writing the document is the whole upgrade.
    void process(IconComposition&) override {}
};

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::Upgrade, "FacettoolUpgradeCommand");

} // namespace facetry
