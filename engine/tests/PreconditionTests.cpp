/*
 * Checks the two ways a broken precondition is reported: the fatal one formats its message and
 * ends the process, so it runs in a death test's child process, while the non-fatal one logs one
 * entry at fault level and returns to its caller.
 */
#include "base/Logs.h"
#include "base/Precondition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PreconditionDeathTest, FailureLogsAndAborts) {
    EXPECT_DEATH(QX::precondition_failure("memory allocation failed: %lu", 8192ul),
                 "Vantrel precondition failure: memory allocation failed: 8192\\.");
}

TEST(Precondition, NonFatalFailureLogsAtFaultLevelAndReturns) {
    struct Entry {
        std::string subsystem, category;
        DKLogLevel level;
        std::string message;
    };
    std::vector<Entry> entries;
    DKLog::setSink([&](const DKLog& log, DKLogLevel level, std::string_view message) {
        entries.push_back({log.subsystem(), log.category(), level, std::string(message)});
    });
    QX::non_fatal_precondition_failure("bad %s %d", "value", 3);
    // The sink refers to this test's local vector, so it is removed before that vector goes away.
    DKLog::setSink(nullptr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subsystem, "com.tessaly.vantrel");
    EXPECT_EQ(entries[0].category, "error");
    EXPECT_EQ(entries[0].level, DKLogLevel::fault);
    EXPECT_EQ(entries[0].message, "precondition failure: bad value 3");
    EXPECT_EQ(QX::crash_report_message(), nullptr);
    EXPECT_EQ(QX::misc_log().category(), "misc");
}
