/*
 * Checks how DKError values are built and read back, the exact text that assertion failures and
 * plain messages put on standard error, and how quotedName shows control characters. Errors come
 * from make, fromErrno or the constructor and are then judged through their accessors; no state
 * passes from one test to the next. Quoting and errors meet in the last test, where the
 * description of a file error has to show its path just as quotedName would.
 */
#include <DKFoundation/DKError.h>
#include <gtest/gtest.h>

TEST(DKErrorFactory, DescriptionOnlyHasOneEntry) {
    DKError error = DKError::make("Missing required “icon.json” file.");
    EXPECT_EQ(error.domain(), "com.tessaly.Facetry");
    EXPECT_EQ(error.code(), -1);
    // Parts that were not given must leave no entry at all, so an absent reason cannot pass for an
    // empty one.
    ASSERT_EQ(error.userInfo().size(), 1u);
    EXPECT_EQ(error.localizedDescription(), "Missing required “icon.json” file.");
    EXPECT_FALSE(error.localizedFailureReason());
    EXPECT_EQ(error.recoveryAttempter(), nullptr);
}

TEST(DKErrorFactory, RecoveryOptionsRunByIndex) {
    int ran = 0;
    DKError error = DKError::make("d", "why", "try this",
                                  {{"First",
                                    [&] {
                                        ran = 1;
                                        return false;
                                    }},
                                   {"Second", [&] {
                                        ran = 2;
                                        return true;
                                    }}});
    // Four arguments make five entries, because the recovery options are kept both as titles and
    // as the attempter that runs them.
    EXPECT_EQ(error.userInfo().size(), 5u);
    EXPECT_EQ(error.localizedRecoveryOptions(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(error.localizedFailureReason(), "why");
    EXPECT_EQ(error.localizedRecoverySuggestion(), "try this");
    auto attempter = error.recoveryAttempter();
    ASSERT_NE(attempter, nullptr);
    // Index 1 picks the second handler, whose result comes back. The first would set ran to 1 and
    // return false, so either check exposes a wrong index.
    EXPECT_TRUE(attempter->attemptRecovery(error, 1));
    EXPECT_EQ(ran, 2);
}

TEST(DKErrorFileSystem, NoSuchFileOnlyForFileDomain) {
    EXPECT_TRUE(DKError::fromErrno(ENOENT, "/x").isNoSuchFileError());
    EXPECT_FALSE(DKError::fromErrno(EACCES, "/x").isNoSuchFileError());
    // The domain counts as well as the code: a POSIX error is not taken for a missing file.
    EXPECT_FALSE(DKError(DKPOSIXErrorDomain, 4).isNoSuchFileError());
    EXPECT_FALSE(DKError::make("x").fileSystemErrorCode());
}

TEST(FatalLine, ReportWritesFileLineAndMessage) {
    testing::internal::CaptureStderr();
    // The report ends its own line while printToStandardError adds no line break, hence "x\nabc"
    // with nothing after it.
    dk::reportAssertionMessage("x", "FacetryModel/SharedAdditions", 15);
    dk::printToStandardError("abc");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FacetryModel/SharedAdditions:15: x\nabc");
}

TEST(FatalLine, FatalStopsWithOneLine) {
    // The statement runs in a child process, so the test itself goes on. The pattern leaves the
    // line number open, and its anchors allow no output before or after the one line.
    EXPECT_DEATH(DK_UNREACHABLE(),
                 "^DKFoundationTests/ErrorTests:[0-9]+: Assertion Failure: Unreachable code has been reached\n$");
    // Only the bare file name survives: the folders and ".cpp" are dropped and the module name is
    // put in front.
    EXPECT_EQ(dk::detail::fileIdentifier("FacetryModel", "/a/b/SharedAdditions.cpp"), "FacetryModel/SharedAdditions");
}

TEST(QuotedName, ControlCharactersAreShownAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"Logo.png", "\u201CLogo.png\u201D"},
        {std::string("a\0b", 3), "\u201Ca\\u0000b\u201D"},
        {"red \x1b[31m", "\u201Cred \\u001B[31m\u201D"},
        {"two\nlines\t", "\u201Ctwo\\u000Alines\\u0009\u201D"},
        {"\x7f", "\u201C\\u007F\u201D"},
        {"\u009b2J", "\u201C\\u009B2J\u201D"},
        {"Gr\u00fc\u00dfe \u00a0\U0001F600", "\u201CGr\u00fc\u00dfe \u00a0\U0001F600\u201D"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(dk::quotedName(name), shown);
    // File errors show their paths the same way.
    EXPECT_EQ(DKError::fromErrno(ENOENT, std::string("/a\0b", 4)).localizedDescription(),
              "The file \u201C/a\\u0000b\u201D doesn\u2019t exist.");
}
