#include "DKFoundation/UserDefaults.h"

#include "DKFoundation/Bundle.h"
#include "DKFoundation/DKError.h"
#include "DKFoundation/DKFileManager.h"
#include "DKFoundation/DKJSONValueCoding.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace dk {

namespace {

// One domain's values as this process holds them: read from its file once, on first use.
struct Domain {
    nlohmann::json values = nlohmann::json::object();
    // The file was there but could not be taken: what the application notes on its own
    // stays in memory, so only a change by the user replaces the file.
    bool damaged = false;
};

// Keyed by the file's path, so a process whose configuration folder changes reads anew.
struct Domains {
    std::mutex mutex;
    std::map<std::string, Domain> byPath;
};

Domains& domains() {
    static Domains all;
    return all;
}

// The file's values. A file that cannot be taken (a link, a pipe, a folder, too large, not
// JSON, nested too deep, not an object) gives none, with one line saying why; a missing
// file is a first launch and says nothing. The file itself is left as it is.
Domain readDomain(const std::string& path) {
    try {
        const auto bytes = DKFileManager::contentsOfOwnFile(path, UserDefaults::maximumFileSize);
        auto parsed = parseJSONData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (parsed.is_object()) return {std::move(parsed), false};
        DK_REPORT("Ignoring the user defaults in “" + path + "”: they are not a JSON object.");
    } catch (const DKError& error) {
        if (error.isNoSuchFileError()) return {};
        DK_REPORT("Ignoring the user defaults in “" + path + "”: " + error.localizedDescription());
    }
    return {nlohmann::json::object(), true};
}

Domain& loadedDomain(Domains& all, const std::string& path) {
    auto found = all.byPath.find(path);
    if (found == all.byPath.end()) found = all.byPath.emplace(path, readDomain(path)).first;
    return found->second;
}

std::string domainPath(std::string_view domain) {
    return UserDefaults::defaultsDirectory() + "/" + std::string(domain) + ".json";
}

} // namespace

std::string UserDefaults::currentApplicationDomain() {
    if (auto main = Bundle::mainBundle()) {
        if (auto identifier = main->bundleIdentifier()) return *identifier;
    }
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "unknown";
    const std::string executable(path, static_cast<size_t>(length));
    return executable.substr(executable.find_last_of('/') + 1);
}

std::string UserDefaults::defaultsDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return std::string(config) + "/facetry";
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/facetry";
}

std::optional<nlohmann::json> UserDefaults::value(std::string_view key, std::string_view domain) {
    auto& all = domains();
    std::lock_guard lock(all.mutex);
    const auto& object = loadedDomain(all, domainPath(domain)).values;
    const auto found = object.find(std::string(key));
    if (found == object.end()) return std::nullopt;
    return *found;
}

void UserDefaults::setValue(std::string_view key, std::optional<nlohmann::json> value, std::string_view domain,
                            Change change) {
    const auto path = domainPath(domain);
    auto& all = domains();
    std::lock_guard lock(all.mutex);
    Domain& loaded = loadedDomain(all, path);
    auto& object = loaded.values;
    nlohmann::json updated = object;
    const auto found = updated.find(std::string(key));
    if (value) {
        if (found != updated.end() && *found == *value) return;
        updated[std::string(key)] = std::move(*value);
    } else {
        if (found == updated.end()) return;
        updated.erase(found);
    }
    if (loaded.damaged && change == Change::notedByApplication) {
        object = std::move(updated);
        return;
    }
    // Only a change is written, and memory follows only a write that succeeded.
    DKFileManager::createDirectory(defaultsDirectory(), true);
    DKFileManager::writeFile(path, updated.dump(2), DKDataWritingOptions{.atomic = true});
    object = std::move(updated);
    loaded.damaged = false;
}

void UserDefaults::forgetLoadedDomains() {
    auto& all = domains();
    std::lock_guard lock(all.mutex);
    all.byPath.clear();
}

} // namespace dk
