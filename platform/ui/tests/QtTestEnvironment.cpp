/*
 * Creates the one application the tests run in, with a temporary folder as its home. googletest
 * runs SetUp before the first test and TearDown after the last.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKApplication.h>

#include <DKFoundation/DKFileManager.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = makeTemporaryFolder("dkinterface-test");
        ::setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Comes after the variables are set, because Qt picks its platform plugin while the
        // application is constructed.
        application_ = std::make_unique<DKApplication>(argc_, argv_);
    }
    void TearDown() override {
        // The application goes first, while its folders still exist.
        application_.reset();
        DKFileManager::removeItemIfPresent(home_);
    }

private:
    // Qt requires argc and argv to stay valid for the application's whole life, so they are
    // members declared before it.
    int argc_ = 1;
    char name_[16] = "DKInterface";
    char* argv_[2] = {name_, nullptr};
    std::string home_;
    std::unique_ptr<DKApplication> application_;
};

// Registered during static initialisation; googletest takes ownership and deletes the environment.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
