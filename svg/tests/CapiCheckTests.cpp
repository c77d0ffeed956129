#include <gtest/gtest.h>

extern "C" const char* ScalvexCapiCheck(void);

// The C interface used from a program compiled as C.
TEST(CInterface, UsableFromC) {
    const char* failure = ScalvexCapiCheck();
    EXPECT_EQ(failure, nullptr) << failure;
}
