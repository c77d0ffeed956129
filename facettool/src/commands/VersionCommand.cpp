// "--version": the version strings of the FacetryModel library as JSON.

#include <FacetryModel/ToolCommand.h>

#include <FacetryModel/FacetryModelBundle.h>

#include <nlohmann/json.hpp>

namespace facetry {

// Copies two entries of the model bundle's info dictionary into the command's result through
// output(). The grammar is empty, so any argument after the command word is refused.
class ToolCommand::Version final : public ToolCommand {
public:
    explicit Version(Arguments arguments) : ToolCommand(std::move(arguments)) {}
    static Arguments::Grammar argumentGrammar() { return {}; }

    void run() override {
        const nlohmann::json& info = facetryModelBundle()->infoDictionary();
        output("bundle-version", requiredText(info, DKBundleVersionKey));
        output("short-bundle-version", requiredText(info, DKBundleShortVersionStringKey));
    }

private:
    static std::string requiredText(const nlohmann::json& info, const std::string& key) {
        auto entry = info.find(key);
        // A value of another type counts as undefined too: a version given as the number 7 throws
        // just like a missing key.
        if (entry == info.end() || !entry->is_string()) throw DKError::make(key + " is undefined");
        return entry->get<std::string>();
    }
};

FACETRY_REGISTER_TOOL_COMMAND(ToolCommand::Version, "FacettoolVersionCommand");

} // namespace facetry
