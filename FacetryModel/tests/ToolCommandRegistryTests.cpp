/*
 * Checks how a command word leads to a command object: the word becomes a class name, the class is
 * looked up among the loaded ones, and the line is parsed with that class's grammar. A name with
 * no loaded class calls for FacetryKit, and the last tests fix the folders where that is searched.
 * Two classes registered here play a proper command and a class of the wrong kind.
 */
#include <FacetryModel/ToolCommandRegistry.h>

#include <DKFoundation/DKClassRegistry.h>

#include <cstdlib>

#include "../../platform/core/tests/TemporaryFolder.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;

namespace {

class RegistryProbe : public ToolCommand {
public:
    using ToolCommand::ToolCommand;
    // An argument of its own shows that the line is parsed with the grammar of the class that was
    // found.
    static Arguments::Grammar argumentGrammar() { return {{"size", Arguments::ArgumentKind::value}}; }
    void run() override {}
};
// Must equal what className makes of "registry-probe", or the lookups below would not find the
// class.
FACETRY_REGISTER_TOOL_COMMAND(RegistryProbe, "FacettoolRegistryProbeCommand");

// A class known by a command's name that is not a command.
struct Stranger {
    virtual ~Stranger() = default;
};
DK_REGISTER_CLASS(Stranger, "FacettoolStrangerCommand", [] { return std::make_unique<Stranger>(); });

} // namespace

TEST(ToolCommandRegistryTest, ClassNamesComeFromCommandWords) {
    struct Case {
        const char* command;
        std::string expected;
    };
    // The word is split at dashes, empty pieces are dropped, and each piece gets a capital
    // followed by small letters: "Export-IMAGE" and "export--image-" both give ExportImage inside
    // the fixed prefix and suffix. "---" leaves no piece, which is an error.
    const Case cases[] = {
        {"export-image", "FacettoolExportImageCommand"},
        {"Export-IMAGE", "FacettoolExportImageCommand"},
        {"export--image-", "FacettoolExportImageCommand"},
        {"help", "FacettoolHelpCommand"},
        {"export-intermediate-representation", "FacettoolExportIntermediateRepresentationCommand"},
        {"", "Invalid command name \u201C\u201D"},
        {"---", "Invalid command name \u201C---\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string result;
        // Name and error text share one string, so a row can expect either.
        if (auto error = thrownError([&] { result = ToolCommandRegistry::className(c.command); })) {
            result = error->localizedDescription();
        }
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ToolCommandRegistryTest, LoadedCommandsAreMadeFromTheWholeLine) {
    const auto& registry = ToolCommandRegistry::shared();
    auto command = registry.command({"/doc.icon", "--Registry-PROBE", "--size", "3"});
    ASSERT_NE(dynamic_cast<RegistryProbe*>(command.get()), nullptr);
    // Case is ignored in finding the class, but the arguments keep the command word as it was
    // typed.
    EXPECT_EQ(command->arguments, ToolCommand::Arguments("Registry-PROBE", dk::FilePath("/doc.icon"), {{"size", "3"}}));
    EXPECT_FALSE(registry.commandObjectRequiresKitAPIs({"--registry-probe"}));

    auto parseError = thrownError([&] { registry.command({"--registry-probe", "--size"}); });
    ASSERT_TRUE(parseError);
    EXPECT_EQ(parseError->localizedDescription(), "Missing required value for \u201Csize\u201D argument");
    // Without a command word there is no class to ask about, so this throws instead of answering
    // false.
    auto headError = thrownError([&] { registry.commandObjectRequiresKitAPIs({"doc.icon"}); });
    ASSERT_TRUE(headError);
}

TEST(ToolCommandRegistryTest, AClassOfAnotherKindIsNoCommand) {
    const auto& registry = ToolCommandRegistry::shared();
    // Loaded, so no FacetryKit is needed for it...
    EXPECT_FALSE(registry.commandObjectRequiresKitAPIs({"--stranger"}));
    // ...but it is not a command.
    auto error = thrownError([&] { registry.command({"--stranger"}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Unknown command: \u201Cstranger\u201D");
    // No class is loaded under this name, so the answer is that the kit is needed, although the
    // word may turn out to be unknown there too.
    EXPECT_TRUE(registry.commandObjectRequiresKitAPIs({"--frobnicate"}));
}

TEST(ToolCommandRegistryTest, FacetryKitIsSearchedInAbsoluteEntriesThenBesideTheModel) {
    // Where the model's framework lies is an end-to-end test: here its code is linked in.
    const std::string besideModel = facetryModelFrameworksFolder() + "/FacetryKit.framework";
    struct Case {
        const char* searchPath;
        std::vector<std::string> expected;
    };
    // Of "lib::/opt/fw", the relative and the empty entry are dropped. The slash ending "/b/" is
    // not doubled. The model's own folder comes last and remains even when the path is empty.
    const Case cases[] = {
        {"lib::/opt/fw", {"/opt/fw/FacetryKit.framework", besideModel}},
        {"", {besideModel}},
        {"/a:/b/:./c", {"/a/FacetryKit.framework", "/b/FacetryKit.framework", besideModel}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchPath);
        ScopedEnvironment environment("LD_LIBRARY_PATH", c.searchPath);
        EXPECT_EQ(ToolCommandRegistry::kitBundleCandidates(), c.expected);
    }
    // After a re-execution the model's folder ends the search path: it is searched once.
    ScopedEnvironment environment("LD_LIBRARY_PATH", "/opt/fw:" + facetryModelFrameworksFolder());
    EXPECT_EQ(ToolCommandRegistry::kitBundleCandidates(),
              (std::vector<std::string>{"/opt/fw/FacetryKit.framework", besideModel}));
}

// The dynamic loader takes an empty entry as the current folder, and a relative one also depends
// on it; neither may decide where code is loaded from.
TEST(ToolCommandRegistryTest, SearchPathsKeepOnlyAbsoluteEntries) {
    EXPECT_EQ(absoluteSearchFolders("lib::/opt/fw:"), std::vector<std::string>{"/opt/fw"});
    EXPECT_EQ(absoluteSearchFolders(":/x:../y:/z"), (std::vector<std::string>{"/x", "/z"}));
    EXPECT_TRUE(absoluteSearchFolders("").empty());
}
