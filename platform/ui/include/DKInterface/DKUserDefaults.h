#pragma once

// Typed access to one domain of the user defaults (dk::UserDefaults: a JSON
// object per domain in the XDG config folder), as the interface's controls and
// controllers read and write them. A key that is missing, or holds something
// that is not of the type asked for, gives none.

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/UserDefaults.h>

#include <optional>
#include <string>
#include <vector>

class DK_INTERFACE_EXPORT DKUserDefaults {
public:
    explicit DKUserDefaults(std::string domain);

    // The defaults of the running application, under its identifier
    // (DKApplication::bundleIdentifier()).
    static DKUserDefaults& standard();

    const std::string& domain() const { return domain_; }
    std::string filePath() const;

    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    // Only an array whose elements are all strings.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;

    // Each write replaces the domain's file atomically; a file that cannot be
    // written throws its file error.
    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }
    void set(const std::string& key, bool value);
    void set(const std::string& key, double value);
    void set(const std::string& key, const std::vector<std::string>& value);
    void remove(const std::string& key);
    // A list the application keeps on its own account (the recent documents), not a
    // preference the user chose: while the domain's file could not be read it stays in
    // memory, so a damaged file is left for the user's next change to replace.
    void note(const std::string& key, const std::vector<std::string>& value);

private:
    std::string domain_;
};
