/*
 * Tests finding, opening and loading bundles, and the optional internal bundle. Each test that
 * needs files builds its folders in a TemporaryFolder. Where loadable code is needed, a library
 * already in the process is located by one of its symbols and copied into the bundle, so no
 * library has to be built for the tests. Failures to load are checked through the exception or the
 * captured error output.
 */
#include "TemporaryFolder.h"

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/Bundle.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/LoadedLibrary.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using dk::Bundle;

namespace {

// Returns what the call wrote to standard error and hands its result back through loaded, so a
// test can check both from one call.
std::string capturedInternalLoad(const std::string& privateFrameworks, bool& loaded) {
    testing::internal::CaptureStderr();
    loaded = dk::loadInternalBundle(privateFrameworks);
    return testing::internal::GetCapturedStderr();
}

// The file of a library this process already has loaded, to serve as valid bundle code.
std::string loadedLibraryPath(const char* symbol) {
    // RTLD_DEFAULT searches the libraries loaded in the process. An unknown symbol gives an empty
    // path, which the callers assert against before copying.
    void* address = ::dlsym(RTLD_DEFAULT, symbol);
    return address ? dk::loadedFilePath(address).value_or("") : "";
}

} // namespace

TEST(BundleLookup, CodeAddressFindsItsFramework) {
    // This library's own code is linked into the test program, so a framework is made
    // here from a copy of a loaded library; the staged library finding its own framework
    // is an end-to-end test.
    std::string library = loadedLibraryPath("uuid_generate_random");
    ASSERT_FALSE(library.empty());
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "Sample.framework", false);
    DKFileManager::writeFile(folder / "Sample.framework/Info.json",
                             std::string_view(
                                 R"({"DKBundleIdentifier": "com.example.sample", "DKBundleVersion": "3"})"));
    DKFileManager::copyItem(library, folder / "Sample.framework/libSample.so");
    auto opened = Bundle::open(folder / "Sample.framework");
    ASSERT_NE(opened, nullptr);
    opened->load();
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so a null here would mean
    // that load had not done its work.
    void* handle = ::dlopen(opened->executablePath()->c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // Looking the symbol up through this handle gives the address in the copied library rather
    // than in the original one.
    void* code = ::dlsym(handle, "uuid_generate_random");
    ::dlclose(handle); // only the reference RTLD_NOLOAD took: the bundle keeps its code loaded

    auto bundle = Bundle::forAddress(code);
    ASSERT_NE(bundle, nullptr);
    // The pointers are compared: the lookup must return the bundle object that was opened, not a
    // second one for the same folder.
    EXPECT_EQ(bundle, opened);
    EXPECT_EQ(bundle->bundleURL().lastPathComponent(), "Sample.framework");
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.sample");
    EXPECT_EQ(bundle->infoDictionary()[DKBundleVersionKey], "3");
    EXPECT_EQ(DKURL::fileURL(*bundle->executablePath()).lastPathComponent(), "libSample.so");

    // A function of this test program serves as an address in the main program's own code.
    auto main = Bundle::forAddress(reinterpret_cast<const void*>(&capturedInternalLoad));
    EXPECT_EQ(main, Bundle::mainBundle());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->privateFrameworksPath(), main->bundlePath() + "/lib/facetry/PrivateFrameworks");

    // The program's code names the program's own file from whatever folder the process is
    // in: the loader's name for it is what started it, maybe relative to another folder.
    char program[PATH_MAX];
    // On Linux this link names the running program, which gives an absolute path to compare with.
    ASSERT_NE(::realpath("/proc/self/exe", program), nullptr);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    EXPECT_EQ(dk::loadedFilePath(reinterpret_cast<const void*>(&capturedInternalLoad)), std::string(program));
    EXPECT_EQ(Bundle::forAddress(reinterpret_cast<const void*>(&capturedInternalLoad)), Bundle::mainBundle());
    // The working directory belongs to the whole process, so it is put back for later tests and
    // before the temporary folder goes out of scope.
    std::filesystem::current_path(before);
}

TEST(BundleLookup, OpensOnlyFoldersAndFindsResourcesInside) {
    TemporaryFolder folder;
    DKFileManager::writeFile(folder / "file", std::string_view("x"));
    EXPECT_EQ(Bundle::open(folder / "missing.framework"), nullptr);
    // A plain file is refused just like a missing path, with null and no exception.
    EXPECT_EQ(Bundle::open(folder / "file"), nullptr);

    DKFileManager::createDirectory(folder / "Sample.framework/Resources", true);
    DKFileManager::writeFile(folder / "Sample.framework/Info.json",
                             std::string_view(R"({"DKBundleIdentifier": "com.example.sample", "Custom": 3})"));
    DKFileManager::writeFile(folder / "Sample.framework/Resources/default.lib", std::string_view("x"));
    // Sits outside the bundle, exactly where "../../secret" leads from Resources. The file exists,
    // so not finding it shows that the name was refused.
    DKFileManager::writeFile(folder / "secret", std::string_view("x"));
    auto bundle = Bundle::open(folder / "Sample.framework");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.sample");
    EXPECT_EQ(bundle->infoDictionary()["Custom"], 3);
    // No library was written into this framework, so there is no executable to name.
    EXPECT_FALSE(bundle->executablePath());

    struct Case {
        const char* name;
        const char* extension;
        bool found;
    };
    // The extension must be given apart from the name: "default" alone does not match default.lib.
    // Names that climb out of Resources find nothing.
    const Case cases[] = {
        {"default", "lib", true},    {"default", "", false}, {"missing", "lib", false},
        {"../../secret", "", false}, {"..", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.extension);
        EXPECT_EQ(bundle->pathForResource(c.name, c.extension).has_value(), c.found);
    }
    EXPECT_EQ(bundle->urlForResource("default", "lib")->path(), bundle->bundlePath() + "/Resources/default.lib");
}

TEST(BundleLoading, FailuresCarryTheLoaderMessage) {
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "Broken.framework", false);
    // The file has a library's name but not its contents, so the bundle opens and the failure
    // comes at load.
    DKFileManager::writeFile(folder / "Broken.framework/libBroken.so", std::string_view("not a library"));
    auto bundle = Bundle::open(folder / "Broken.framework");
    ASSERT_NE(bundle, nullptr);
    try {
        bundle->load();
        ADD_FAILURE() << "loaded";
    } catch (const DKError& error) {
        // The message has to name the file that failed, which is what makes a loader error useful.
        EXPECT_NE(error.localizedDescription().find("libBroken.so"), std::string::npos) << error.localizedDescription();
    }
    EXPECT_FALSE(bundle->isLoaded());
}

TEST(InternalBundle, MissingIsSilentBrokenIsReportedOnce) {
    TemporaryFolder folder;
    std::string bundle = folder / "FacetryInternal.bundle";
    // Starts as true, so the first check proves that the call set it to false.
    bool loaded = true;
    EXPECT_EQ(capturedInternalLoad(folder.path(), loaded), "");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(capturedInternalLoad(folder / "missing", loaded), "");
    EXPECT_FALSE(loaded);

    // From here the bundle folder exists but holds no code, which counts as broken and must be
    // reported, unlike a missing one.
    DKFileManager::createDirectory(bundle, false);
    std::string line = capturedInternalLoad(folder.path(), loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(line.rfind("Error loading FacetryInternal: ", 0), 0u) << line;
    // One newline means one line of output, however long the loader's message is.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.substr(line.size() - 2), ".\n");

    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x escape. The file starts like an ELF library and then breaks off.
    DKFileManager::writeFile(bundle + "/libFacetryInternal.so", std::string_view("\x7f"
                                                                                 "ELF garbage"));
    line = capturedInternalLoad(folder.path(), loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(line.rfind("Error loading FacetryInternal: ", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(InternalBundle, LoadableCodeEnablesIt) {
    std::string library = loadedLibraryPath("uuid_generate_random");
    ASSERT_FALSE(library.empty());
    TemporaryFolder folder;
    DKFileManager::createDirectory(folder / "FacetryInternal.bundle", false);
    DKFileManager::copyItem(library, folder / "FacetryInternal.bundle/libFacetryInternal.so");
    bool loaded = false;
    // Success is silent too; the loaded flag is the sole sign of it.
    EXPECT_EQ(capturedInternalLoad(folder.path(), loaded), "");
    EXPECT_TRUE(loaded);
}

// Expects the test program to run without an internal bundle installed for it; with one, the flag
// could be true and this test would fail.
TEST(InternalBundle, FlagIsDecidedOnceAndSilentWithoutTheBundle) {
    testing::internal::CaptureStderr();
    bool first = dk::internalFeaturesAvailable();
    bool second = dk::internalFeaturesAvailable();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(first);
    EXPECT_EQ(first, second);
}
