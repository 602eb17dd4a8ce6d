// When the server gives back the heap it freed: once per quiet spell after work, never while a request runs.
#include "idle_trim.h"

#include <gtest/gtest.h>

namespace {

using Clock = vb::IdleTrim::Clock;
using std::chrono::seconds;

TEST(IdleTrim, OncePerQuietSpellAfterWork)
{
    vb::IdleTrim idle(seconds(2));
    const Clock::time_point t0{seconds(1000)};
    EXPECT_FALSE(idle.due(t0 + seconds(60))) << "nothing was done yet";

    idle.begin();
    EXPECT_FALSE(idle.due(t0 + seconds(60))) << "a request is running";
    idle.end(t0);
    EXPECT_FALSE(idle.due(t0 + seconds(1))) << "not quiet long enough";
    EXPECT_TRUE(idle.due(t0 + seconds(2)));
    EXPECT_FALSE(idle.due(t0 + seconds(10))) << "already given back for this spell";

    // Overlapping requests: due only after the last one ends and the quiet has passed since then.
    idle.begin();
    idle.begin();
    idle.end(t0 + seconds(20));
    EXPECT_FALSE(idle.due(t0 + seconds(30))) << "one request still runs";
    idle.end(t0 + seconds(31));
    EXPECT_FALSE(idle.due(t0 + seconds(32)));
    EXPECT_TRUE(idle.due(t0 + seconds(33)));
}

} // namespace
