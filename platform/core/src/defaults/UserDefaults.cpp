#include "DKFoundation/UserDefaults.h"

#include "DKFoundation/Bundle.h"
#include "DKFoundation/DKFileManager.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace dk {

namespace {

nlohmann::json readDomain(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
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
    const auto object = readDomain(domainPath(domain));
    const auto found = object.find(std::string(key));
    if (found == object.end()) return std::nullopt;
    return *found;
}

void UserDefaults::setValue(std::string_view key, std::optional<nlohmann::json> value, std::string_view domain) {
    const auto path = domainPath(domain);
    auto object = readDomain(path);
    if (value) {
        object[std::string(key)] = std::move(*value);
    } else {
        object.erase(std::string(key));
    }
    DKFileManager::createDirectory(defaultsDirectory(), true);
    DKFileManager::writeFile(path, object.dump(2), DKDataWritingOptions{.atomic = true});
}

} // namespace dk
