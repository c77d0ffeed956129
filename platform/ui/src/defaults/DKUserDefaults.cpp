/*
 * Gives typed access to the settings of one domain, which dk::UserDefaults holds as JSON values. A
 * reader looks its key up and returns the value only if its JSON type is the one asked for, so
 * callers can't tell a missing key from a value of another type. The writers pass their value on
 * under the same domain, and removing a key is a write of no value.
 */
#include <DKInterface/DKUserDefaults.h>

#include <DKInterface/DKApplication.h>

#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

DKUserDefaults::DKUserDefaults(std::string domain) : domain_(std::move(domain)) {}

DKUserDefaults& DKUserDefaults::standard() {
    // One per identifier, not one for the first asker: the application may name
    // itself after something has read its defaults.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<DKUserDefaults>> byDomain;
    const std::string domain = DKApplication::bundleIdentifier();
    std::lock_guard lock(mutex);
    // Entries are made on the first request and not erased here, so a reference handed out earlier
    // stays valid. It keeps its old domain even after the application changes its identifier.
    auto& defaults = byDomain[domain];
    if (!defaults) defaults = std::make_unique<DKUserDefaults>(domain);
    return *defaults;
}

std::string DKUserDefaults::filePath() const { return dk::UserDefaults::defaultsDirectory() + "/" + domain_ + ".json"; }

std::optional<std::string> DKUserDefaults::string(const std::string& key) const {
    const auto value = dk::UserDefaults::value(key, domain_);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> DKUserDefaults::boolean(const std::string& key) const {
    const auto value = dk::UserDefaults::value(key, domain_);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<double> DKUserDefaults::number(const std::string& key) const {
    const auto value = dk::UserDefaults::value(key, domain_);
    // Integers pass this test too: a stored 3 comes back as 3.0.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::vector<std::string>> DKUserDefaults::stringArray(const std::string& key) const {
    const auto value = dk::UserDefaults::value(key, domain_);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> result;
    for (const auto& element : *value) {
        // One element of another type voids the whole list: ["a", 1] gives nullopt, not {"a"},
        // while [] gives an empty vector.
        if (!element.is_string()) return std::nullopt;
        result.push_back(element.get<std::string>());
    }
    return result;
}

void DKUserDefaults::set(const std::string& key, const std::string& value) {
    dk::UserDefaults::setValue(key, value, domain_);
}
void DKUserDefaults::set(const std::string& key, bool value) { dk::UserDefaults::setValue(key, value, domain_); }
void DKUserDefaults::set(const std::string& key, double value) { dk::UserDefaults::setValue(key, value, domain_); }
void DKUserDefaults::set(const std::string& key, const std::vector<std::string>& value) {
    dk::UserDefaults::setValue(key, nlohmann::json(value), domain_);
}
// Writes like the set for lists, but marks the change as noted by the application.
void DKUserDefaults::note(const std::string& key, const std::vector<std::string>& value) {
    dk::UserDefaults::setValue(key, nlohmann::json(value), domain_, dk::UserDefaults::Change::notedByApplication);
}
void DKUserDefaults::remove(const std::string& key) { dk::UserDefaults::setValue(key, std::nullopt, domain_); }
