#pragma once

// Preferences of one application, kept per bundle identifier in the XDG config
// folder ("$XDG_CONFIG_HOME/<bundle identifier>.conf", ~/.config by default).
// Values are read back as the type asked for; a key that is missing, or holds
// something that is not of that type, gives none.

#include <QSettings>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DKUserDefaults {
public:
    explicit DKUserDefaults(const std::string& bundleIdentifier);

    // The defaults of the running application: its main bundle's identifier, or
    // "com.tessaly.Facetry" when the bundle names none.
    static DKUserDefaults& standard();

    const std::string& filePath() const { return filePath_; }

    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;

    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }
    void set(const std::string& key, bool value);
    void set(const std::string& key, double value);
    void set(const std::string& key, const std::vector<std::string>& value);
    void remove(const std::string& key);

    // Writes pending changes to the file now (they are written soon anyway).
    void synchronize();

private:
    std::string filePath_;
    std::unique_ptr<QSettings> settings_;
};
