// The staged install layout must work on its own: every framework folder carries its
// Info.json and loads with all its dependencies found through its own run paths.

#include <DKFoundation/Bundle.h>
#include <DKFoundation/DKFileManager.h>
#include <FacetryModel/FacetryModelBundle.h>
#include <FacetryModel/ToolCommandRegistry.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const std::string stagedFrameworksDir = std::string(FACETRY_STAGE_DIR) + "/lib/facetry";

std::vector<std::string> stagedFrameworks() {
    std::vector<std::string> names;
    for (const auto& entry : DKFileManager::contentsOfDirectory(stagedFrameworksDir)) {
        if (entry.size() > 10 && entry.ends_with(".framework")) names.push_back(entry);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(StagedLayout, EveryFrameworkLoadsThroughItsOwnRunPaths) {
    auto frameworks = stagedFrameworks();
    ASSERT_FALSE(frameworks.empty());
    for (const auto& folder : frameworks) {
        SCOPED_TRACE(folder);
        auto bundle = dk::Bundle::open(stagedFrameworksDir + "/" + folder);
        ASSERT_NE(bundle, nullptr);
        std::string name = folder.substr(0, folder.size() - std::string(".framework").size());
        EXPECT_EQ(bundle->infoDictionary().value(DKBundleNameKey, ""), name);
        EXPECT_EQ(bundle->bundleIdentifier(), "com.tessaly." + name);
        ASSERT_TRUE(bundle->executablePath());
        // RTLD_NOW resolves every symbol, so a missing or unfindable dependency fails here.
        // Loaded code stays loaded, as bundles do: its process-wide tables live until exit.
        void* handle = dlopen(bundle->executablePath()->c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
    }
}

TEST(StagedLayout, LoadedCodeFindsItsOwnBundle) {
    auto bundle = dk::Bundle::forAddress(reinterpret_cast<const void*>(&dk::Bundle::open));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.tessaly.DKFoundation");
    EXPECT_EQ(bundle->bundlePath(), stagedFrameworksDir + "/DKFoundation.framework");
    const auto& info = bundle->infoDictionary();
    ASSERT_TRUE(info.contains(DKBundleVersionKey));
    EXPECT_TRUE(info[DKBundleVersionKey].is_string());
    EXPECT_TRUE(info[DKBundleShortVersionStringKey].is_string());
    ASSERT_TRUE(bundle->executablePath());
    EXPECT_EQ(DKURL::fileURL(*bundle->executablePath()).lastPathComponent(), "libDKFoundation.so");
    EXPECT_EQ(dk::Bundle::open(bundle->bundlePath()), bundle);
}

TEST(StagedLayout, TheModelFindsItsBundleAndTheFrameworksBesideIt) {
    auto bundle = facetry::facetryModelBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.tessaly.FacetryModel");
    EXPECT_EQ(bundle->bundlePath(), stagedFrameworksDir + "/FacetryModel.framework");
    EXPECT_TRUE(bundle->infoDictionary().at(DKBundleVersionKey).is_string());
    EXPECT_EQ(facetry::facetryModelBundle(), bundle);
    // FacetryKit is looked for beside the model's own framework.
    EXPECT_EQ(facetry::facetryModelFrameworksFolder(), stagedFrameworksDir);
}
