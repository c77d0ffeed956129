#pragma once

// Helpers shared by the engine's tests: scoped environment variables and a scoped
// user-defaults folder.

#include <DKFoundation/UserDefaults.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace qxtest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Points the user defaults at a fresh temporary folder for the test's lifetime.
class ScopedDefaults {
public:
    ScopedDefaults()
        : folder_(std::filesystem::temp_directory_path() /
                  ("qx-defaults-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))),
          env_("XDG_CONFIG_HOME", folder_.c_str()) {}
    ~ScopedDefaults() { std::filesystem::remove_all(folder_); }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::filesystem::path folder_;
    ScopedEnv env_;
};

} // namespace qxtest
