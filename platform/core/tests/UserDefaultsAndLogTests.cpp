#include "DKFoundation/DKLog.h"
#include "DKFoundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

class DefaultsFolder : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("dk-defaults-" + std::to_string(::getpid()));
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        if (old_.empty()) {
            ::unsetenv("XDG_CONFIG_HOME");
        } else {
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        }
    }
    std::filesystem::path folder_;
    std::string old_;
};

} // namespace

TEST_F(DefaultsFolder, ValuesPersistPerDomain) {
    EXPECT_EQ(dk::UserDefaults::defaultsDirectory(), (folder_ / "facetry").string());
    EXPECT_EQ(dk::UserDefaults::value("key", "domain.a"), std::nullopt);
    dk::UserDefaults::setValue("key", 3, "domain.a");
    dk::UserDefaults::setValue("other", "text", "domain.a");
    EXPECT_EQ(dk::UserDefaults::value("key", "domain.a"), 3);
    EXPECT_EQ(dk::UserDefaults::value("other", "domain.a"), "text");
    EXPECT_EQ(dk::UserDefaults::value("key", "domain.b"), std::nullopt);
    dk::UserDefaults::setValue("key", std::nullopt, "domain.a");
    EXPECT_EQ(dk::UserDefaults::value("key", "domain.a"), std::nullopt);
    EXPECT_EQ(dk::UserDefaults::value("other", "domain.a"), "text");
}

TEST_F(DefaultsFolder, UnreadableFilesHoldNoValues) {
    std::filesystem::create_directories(folder_ / "facetry");
    for (const char* contents : {"not json", "[1, 2]", "{\"key\": "}) {
        std::ofstream(folder_ / "facetry" / "broken.json") << contents;
        EXPECT_EQ(dk::UserDefaults::value("key", "broken"), std::nullopt) << contents;
    }
    // Writing over a broken file starts a fresh object.
    dk::UserDefaults::setValue("key", true, "broken");
    EXPECT_EQ(dk::UserDefaults::value("key", "broken"), true);
}

TEST(DKLog, SinkReceivesAcceptedMessages) {
    std::vector<std::string> lines;
    DKLog::setSink([&](const DKLog& log, DKLogLevel level, std::string_view message) {
        lines.push_back(log.subsystem() + "/" + log.category() + " " + std::string(DKLogLevelName(level)) + " " +
                        std::string(message));
    });
    const DKLog log("com.example", "misc");
    log.log(DKLogLevel::error, "broken");
    log.log(DKLogLevel::fault, "worse");
    log.log(DKLogLevel::debug, "quiet"); // below the default threshold
    DKLog::setSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"com.example/misc error broken", "com.example/misc fault worse"}));
    EXPECT_FALSE(log.isEnabled(DKLogLevel::info));
    EXPECT_TRUE(log.isEnabled(DKLogLevel::standard));
}
