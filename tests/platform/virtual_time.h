// A fixture that puts the process on a VirtualClock for one test, and a
// counter of live objects to see that a killed coroutine freed its frame.
#pragma once

#include "platform/clock.h"

#include <gtest/gtest.h>

class VirtualTime : public ::testing::Test {
protected:
    void SetUp() override { platform::setClock(&clock); }
    void TearDown() override
    {
        platform::setClock(nullptr);
        EXPECT_EQ(clock.pendingCount(), 0) << "a callback was left on the clock";
    }

    platform::VirtualClock clock{1000};
};

// Counts its live instances; a frame that holds one is alive.
struct Held {
    Held() { ++live; }
    ~Held() { --live; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    static inline int live = 0;
};
