#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using platform::SingleInstance;

namespace {

// A name of this test run's own, so that runs side by side do not meet.
std::string Program() {
    return "kestrova-test-" + std::to_string(::getpid());
}

TEST(SingleInstance, TheFirstListensAndALaterStartOnTheSameDisplayAsksItToComeForward) {
    SingleInstance first(Program(), ":7");
    ASSERT_TRUE(first.First());
    ASSERT_GE(first.Handle(), 0);
    EXPECT_EQ(first.TakeRequests(), 0);
    {
        const SingleInstance second(Program(), ":7");
        EXPECT_FALSE(second.First());
        EXPECT_LT(second.Handle(), 0);
    }
    const SingleInstance third(Program(), ":7");
    EXPECT_FALSE(third.First());
    EXPECT_EQ(first.TakeRequests(), 2);
    EXPECT_EQ(first.TakeRequests(), 0);
    // Another display has a first of its own.
    const SingleInstance elsewhere(Program(), ":8");
    EXPECT_TRUE(elsewhere.First());
}

TEST(SingleInstance, OnceTheFirstIsGoneTheNextStartIsFirst) {
    { const SingleInstance first(Program(), ":7"); }
    EXPECT_TRUE(SingleInstance(Program(), ":7").First());
}

} // namespace
