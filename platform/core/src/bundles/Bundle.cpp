/*
 * Finds a bundle's folder, reads its Info.json, locates its code and resources, and loads that
 * code into the process. open() and forAddress() hand out one shared object per resolved folder
 * from a mutex-guarded registry, while the running program has its own bundle, built once and kept
 * outside that registry. Loading is a separate step under a lock of the bundle, so looking up
 * paths or resources does not load its code. The functions at the end use this to load one
 * optional bundle from the main bundle's private frameworks folder.
 */
#include "DKFoundation/Bundle.h"

#include "DKFoundation/DKError.h"
#include "DKFoundation/DKFileManager.h"
#include "DKFoundation/LoadedLibrary.h"
#include "files/PathString.h"

#include <dlfcn.h>
#include <fstream>
#include <limits.h>
#include <map>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <unistd.h>

namespace dk {

namespace {

// A missing file, text that is not JSON and JSON that is not an object all give an empty object,
// so lookups in info_ need no check for these cases.
nlohmann::json readInfo(const std::string& bundlePath) {
    std::ifstream file(pathstring::appendingComponent(bundlePath, "Info.json"), std::ios::binary);
    if (!file) return nlohmann::json::object();
    // The final false turns off parse exceptions; a failed parse comes back as a discarded value,
    // which is_object() rejects.
    auto parsed = nlohmann::json::parse(file, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

std::optional<std::string> runningExecutablePath() { return realPath("/proc/self/exe"); }

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Bundles live for the process, as their loaded code does.
std::map<std::string, std::shared_ptr<Bundle>>& registry() {
    // Allocated and never freed, so its bundles outlast the static destructors that run at exit.
    static auto* bundles = new std::map<std::string, std::shared_ptr<Bundle>>;
    return *bundles;
}

} // namespace

// Only makeMainBundle() passes the two optional paths; a bundle from open() has neither and works
// out its executable from info_ on request.
Bundle::Bundle(Private, std::string path, std::optional<std::string> executablePath,
               std::optional<std::string> privateFrameworksPath)
    : bundlePath_(std::move(path)), info_(std::make_unique<const nlohmann::json>(readInfo(bundlePath_))),
      fixedExecutablePath_(std::move(executablePath)), privateFrameworksPath_(std::move(privateFrameworksPath)) {}

Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::open(const std::string& path) {
    if (!DKFileManager::directoryExists(path)) return nullptr;
    auto resolved = realPath(path);
    if (!resolved) return nullptr;
    // The main bundle is not in the registry, so without this test opening its folder would create
    // a second object for it.
    if (auto main = mainBundle(); main && main->bundlePath() == *resolved) return main;
    // Held through construction, so two threads opening the same folder get the same object.
    std::lock_guard lock(registryMutex());
    auto& bundles = registry();
    // Keyed by resolved path, so a link and its target share one bundle. A new key starts as null;
    // should construction throw, the null stays and the next open tries again.
    auto& bundle = bundles[*resolved];
    if (!bundle) bundle = std::make_shared<Bundle>(Private{}, *resolved, std::nullopt, std::nullopt);
    return bundle;
}

std::shared_ptr<Bundle> Bundle::makeMainBundle() {
    auto executable = runningExecutablePath();
    if (!executable) return nullptr;
    // Two components come off: /opt/app/bin/tool gives the prefix /opt/app, and private frameworks
    // in /opt/app/lib/facetry/PrivateFrameworks.
    std::string prefix = pathstring::deletingLastComponent(pathstring::deletingLastComponent(*executable));
    return std::make_shared<Bundle>(Private{}, prefix, *executable,
                                    pathstring::appendingComponent(prefix, "lib/facetry/PrivateFrameworks"));
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    // Built once, on first use, even with several threads calling; a null result is kept as well.
    static const std::shared_ptr<Bundle> main = makeMainBundle();
    return main;
}

// Maps code or data in memory to its bundle through the loaded file that contains it. An address
// in /x/Foo.bundle/libFoo.so gives the bundle /x/Foo.bundle; a library in an ordinary folder gives
// null.
std::shared_ptr<Bundle> Bundle::forAddress(const void* address) {
    const std::optional<std::string> object = loadedFilePath(address);
    if (!object) return nullptr;
    if (auto main = mainBundle(); main && main->executablePath() == object) return main;
    std::string folder = pathstring::deletingLastComponent(*object);
    std::string extension = pathstring::extension(folder);
    if (extension != "framework" && extension != "bundle") return nullptr;
    return open(folder);
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    auto it = info_->find(DKBundleIdentifierKey);
    if (it == info_->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Without a usable name in Info.json the name follows the folder: Foo.bundle is expected to hold
// libFoo.so.
std::optional<std::string> Bundle::executablePath() const {
    if (fixedExecutablePath_) return fixedExecutablePath_;
    std::string name;
    if (auto it = info_->find(DKBundleExecutableKey); it != info_->end() && it->is_string()) {
        name = it->get<std::string>();
    } else {
        name = "lib" + pathstring::deletingExtension(pathstring::lastComponent(bundlePath_)) + ".so";
    }
    // The name may come from Info.json, so it must be a single entry; a path there could otherwise
    // lead load() to code outside the bundle.
    if (!pathstring::isPlainEntryName(name)) return std::nullopt;
    std::string path = pathstring::appendingComponent(bundlePath_, name);
    if (!DKFileManager::fileExists(path) || DKFileManager::directoryExists(path)) return std::nullopt;
    return path;
}

std::string Bundle::resourcePath() const { return pathstring::appendingComponent(bundlePath_, "Resources"); }

std::optional<std::string> Bundle::privateFrameworksPath() const { return privateFrameworksPath_; }

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view extension) const {
    std::string fileName(name);
    if (!extension.empty()) fileName.append(".").append(extension);
    // Resource names are single entries of Resources/: nothing outside it can be reached.
    if (!pathstring::isPlainEntryName(fileName)) return std::nullopt;
    std::string path = pathstring::appendingComponent(resourcePath(), fileName);
    // A folder can be a resource too, which is why urlForResource() asks whether the path is a
    // directory.
    if (!DKFileManager::fileExists(path)) return std::nullopt;
    return path;
}

std::optional<DKURL> Bundle::urlForResource(std::string_view name, std::string_view extension) const {
    auto path = pathForResource(name, extension);
    if (!path) return std::nullopt;
    return DKURL::fileURL(*path, DKFileManager::directoryExists(*path));
}

void Bundle::load() {
    std::lock_guard lock(loadMutex_);
    // A second load() does nothing. handle_ is set only after dlopen succeeds, so a failed load
    // can be tried again.
    if (handle_) return;
    std::string name = pathstring::deletingExtension(pathstring::lastComponent(bundlePath_));
    auto executable = executablePath();
    if (!executable)
        throw DKError::fileError(DKFileNoSuchFileError, bundlePath_,
                                 "The bundle “" + name + "” couldn’t be loaded because it has no executable code");
    // Functions are bound at their first call: a one-shot command calls few of the functions
    // of the bundle and the libraries it brings, and binding them all as it loaded cost a
    // small export about a fourteenth of its instructions. (The staged-layout test loads
    // every bundle with every symbol bound, so a missing one fails a test, not a user.)
    void* handle = ::dlopen(executable->c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) {
        // dlerror() clears its message as it returns it, so it is called once and the result kept.
        const char* message = ::dlerror();
        throw DKError::fileError(DKFileReadCorruptFileError, *executable,
                                 "The bundle “" + name +
                                     "” couldn’t be loaded: " + (message ? message : "unknown loader error"));
    }
    handle_ = handle;
}

bool Bundle::isLoaded() const {
    std::lock_guard lock(loadMutex_);
    return handle_ != nullptr;
}

// A bundle that is absent gives false silently; one that is present but fails to load also prints
// a line.
bool loadInternalBundle(const std::string& privateFrameworksPath) {
    auto bundle = Bundle::open(pathstring::appendingComponent(privateFrameworksPath, "FacetryInternal.bundle"));
    if (!bundle) return false;
    try {
        bundle->load();
        return true;
    } catch (const DKError& error) {
        printToStandardError("Error loading FacetryInternal: " + error.localizedDescription() + ".\n");
        return false;
    }
}

bool loadInternalBundle() {
    auto main = Bundle::mainBundle();
    if (!main) return false;
    auto folder = main->privateFrameworksPath();
    if (!folder) return false;
    return loadInternalBundle(*folder);
}

bool internalFeaturesAvailable() {
    // The first answer holds for the life of the process, so a failed load is neither repeated nor
    // reported again from here.
    static const bool available = loadInternalBundle();
    return available;
}

} // namespace dk
