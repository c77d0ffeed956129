// The export-image command of a stand-in for FacetryKit. It reports, as its JSON result,
// which framework it was loaded from, the environment the tool ran it with and the arguments
// it received, so that tests can observe re-execution and loading from the outside.

#include <FacetryModel/ToolCommand.h>

#include <DKFoundation/Bundle.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

using facetry::ToolCommand;

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void locateProbe() {}

class ExportImage final : public ToolCommand {
public:
    explicit ExportImage(Arguments arguments) : ToolCommand(std::move(arguments)) {}

    static Arguments::Grammar argumentGrammar() {
        using Kind = Arguments::ArgumentKind;
        Arguments::Grammar grammar;
        for (const char* name : {"platform", "rendition", "width", "height", "scale", "light-angle", "tint-color",
                                 "tint-strength", "mitigated", "output-file", "probe-failure"}) {
            grammar.emplace(name, Kind::value);
        }
        grammar.emplace("probe-flag", Kind::signal);
        return grammar;
    }

    void run() override {
        // Code that prints to standard output by itself: this must never mix with the JSON.
        std::printf("printed by the command through stdio\n");
        std::fflush(stdout);
        static const char raw[] = "printed by the command through descriptor 1\n";
        [[maybe_unused]] auto written = ::write(1, raw, sizeof raw - 1);

        output("kit-bundle", dk::Bundle::forAddress(reinterpret_cast<const void*>(&locateProbe))->bundlePath());
        output("did-reexec", environmentValue("FACETTOOL_DID_REEXEC"));
        output("library-path", environmentValue("LD_LIBRARY_PATH"));
        output("arguments", arguments.keyedValues);
        output("flags", std::vector<std::string>(arguments.signals.begin(), arguments.signals.end()));
        output("command-name", commandName());
        if (arguments.inputDocumentPath) output("input-document", arguments.inputDocumentPath->absolutePath());
        if (auto failure = arguments.optionalArgument("probe-failure")) throw DKError::make(*failure);
    }
};

FACETRY_REGISTER_TOOL_COMMAND(ExportImage, "FacettoolExportImageCommand");

} // namespace
