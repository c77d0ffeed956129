/*
 * Checks two services: key-value defaults kept as one JSON file per domain, and a log that hands
 * accepted messages to a replaceable sink. The defaults tests share a fixture that points
 * XDG_CONFIG_HOME at a temporary folder. Loaded domains stay in process-wide memory, so a test
 * that changes a file behind the store must call forgetLoadedDomains before the new contents can
 * be seen.
 */
#include "DKFoundation/DKError.h"
#include "DKFoundation/DKLog.h"
#include "DKFoundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class DefaultsFolder : public testing::Test {
protected:
    void SetUp() override {
        // Values cached by an earlier test in this process would otherwise answer instead of the
        // new folder.
        dk::UserDefaults::forgetLoadedDomains();
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("dk-defaults-" + std::to_string(::getpid()));
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        dk::UserDefaults::forgetLoadedDomains();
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

// Reads the raw bytes so files can be compared exactly; an empty or unopenable file gives an empty
// string.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(DefaultsFolder, AFileThatCannotBeTakenGivesEmptyDefaultsWithOneLineAndStaysUntilAChange) {
    const auto facetry = folder_ / "facetry";
    const auto file = facetry / "hostile.json";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything reads it.
    const auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each entry makes the same path unusable in another way. The oversized text is
    // maximumFileSize characters plus 8 of JSON around them, so it is just over the limit. The
    // link's target holds a valid key, so only being a link can get it refused.
    const Case cases[] = {
        // Deep enough to overflow any stack that copies it recursively.
        {"nested 100,000 deep", [&] { write("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"); }},
        {"larger than defaults can be",
         [&] { write("{\"a\":\"" + std::string(dk::UserDefaults::maximumFileSize, 'x') + "\"}"); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to good defaults",
         [&] {
             std::ofstream(facetry / "elsewhere.json") << R"({"key": 1})";
             std::filesystem::create_symlink(facetry / "elsewhere.json", file);
         }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
        {"an array", [&] { write("[1, 2]"); }},
        {"a string", [&] { write("\"key\""); }},
        {"truncated", [&] { write(R"({"key": 1, "other": [tr)"); }},
        {"not UTF-8", [&] { write("{\"key\": \"\xff\"}"); }},
        {"empty", [&] { write(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one domain name, so the previous case's in-memory values must go before
        // the new file is read.
        dk::UserDefaults::forgetLoadedDomains();
        std::filesystem::remove_all(facetry);
        std::filesystem::create_directories(facetry);
        c.make();
        struct stat info {};
        // lstat looks at the link itself, where stat would report its target as a regular file.
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        const bool regular = S_ISREG(info.st_mode);
        // Only regular files are read back: opening a pipe with no writer would block the test.
        const std::string before = regular ? contentsOf(file) : "";

        testing::internal::CaptureStderr();
        EXPECT_EQ(dk::UserDefaults::value("key", "hostile"), std::nullopt);
        EXPECT_EQ(dk::UserDefaults::value("other", "hostile"), std::nullopt);
        // Removing what is not there changes nothing, so nothing is written either; what the
        // application notes on its own account is held in memory only.
        dk::UserDefaults::setValue("key", std::nullopt, "hostile");
        dk::UserDefaults::setValue("recent", nlohmann::json::array({"/a.icon"}), "hostile",
                                   dk::UserDefaults::Change::notedByApplication);
        EXPECT_EQ(dk::UserDefaults::value("recent", "hostile"), nlohmann::json::array({"/a.icon"}));
        const std::string logged = testing::internal::GetCapturedStderr();
        // Read once: one line for all of it.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_NE(logged.find("Ignoring the user defaults in"), std::string::npos) << logged;
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        if (regular) EXPECT_EQ(contentsOf(file), before);
        EXPECT_EQ(S_ISREG(info.st_mode), regular);

        // A change is the user's: it replaces whatever was there but a folder.
        if (S_ISDIR(info.st_mode)) {
            EXPECT_THROW(dk::UserDefaults::setValue("key", true, "hostile"), DKError);
            // The failed write must not leave the new value in memory either.
            EXPECT_EQ(dk::UserDefaults::value("key", "hostile"), std::nullopt);
        } else {
            dk::UserDefaults::setValue("key", true, "hostile");
            // The recent list, until now held only in memory, goes to disk together with the
            // user's change.
            EXPECT_EQ(nlohmann::json::parse(contentsOf(file)),
                      nlohmann::json({{"key", true}, {"recent", nlohmann::json::array({"/a.icon"})}}));
        }
    }
}

TEST_F(DefaultsFolder, ADomainIsReadOnceAndKeptInMemory) {
    const auto file = folder_ / "facetry" / "kept.json";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"key": 1})";
    EXPECT_EQ(dk::UserDefaults::value("key", "kept"), 1);
    std::ofstream(file) << R"({"key": 2})";
    EXPECT_EQ(dk::UserDefaults::value("key", "kept"), 1);
    // Storing what the domain holds writes nothing.
    dk::UserDefaults::setValue("key", 1, "kept");
    // The file still says 2, so the store compared 1 with its memory, not with the disk, and
    // skipped the write.
    EXPECT_EQ(contentsOf(file), R"({"key": 2})");
    dk::UserDefaults::forgetLoadedDomains();
    EXPECT_EQ(dk::UserDefaults::value("key", "kept"), 2);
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
    // The sink holds lines by reference, so it must be gone before lines is destroyed.
    DKLog::setSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"com.example/misc error broken", "com.example/misc fault worse"}));
    // The default threshold thus lies above info and at or below standard.
    EXPECT_FALSE(log.isEnabled(DKLogLevel::info));
    EXPECT_TRUE(log.isEnabled(DKLogLevel::standard));
}
