// Every file system call of a run made to fail in turn, then made to kill
// the program in turn: the user file survives every one.
#include <gtest/gtest.h>

#include <fstream>

#include "scene.h"

namespace {

long countcalls(const scene& s) {
    inst d;
    s.lay(d);
    std::string log = d.dir + ".calls";
    result r = d.run(s.faulty, "", {"KOV_FAULT_LOG=" + log});
    EXPECT_EQ(r.status, 0);
    long n = 0;
    std::ifstream(log) >> n;
    std::remove(log.c_str());
    return n;
}

// silent: how many calls may fail without a word, because nothing is lost
// by it: the sync of the directory and, in kovlift, the closing of the two
// lists once read.
void sweep(scene s, int silent) {
    learn(s);
    long calls = countcalls(s);
    ASSERT_GT(calls, 10);
    std::string clean;
    {
        inst d;
        s.lay(d);
        clean = d.run(s.clean).out;
    }
    int quiet = 0;
    for (long n = 1; n <= calls; n++) {
        for (const char* how : {"5", "28", "kill"}) {  // EIO, ENOSPC, SIGKILL
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + ": " + how);
            inst d;
            s.lay(d);
            result r = d.run(s.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":" + how});
            bool killed = std::string(how) == "kill";
            if (killed) {
                EXPECT_EQ(r.status, 128 + 9);
                check(s, d, r, true);
                rerun(s, d);
            } else {
                check(s, d, r, false);
                if (r.out == clean) quiet++;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Every other failure is said on the console.
    EXPECT_EQ(quiet, 2 * silent);
    std::printf("%ld fault points, each failed twice and killed once\n", calls);
}

TEST(Faults, Kovlift) { sweep(kovlift_scene(4), 3); }
TEST(Faults, Kovhop) { sweep(kovhop_scene(3), 1); }

// The seam itself: a clean run of the test build is a clean run.
TEST(Faults, SeamChangesNothingUntilAsked) {
    for (scene s : {kovlift_scene(4), kovhop_scene(3)}) {
        inst a, b;
        s.lay(a);
        s.lay(b);
        result ra = a.run(s.clean), rb = b.run(s.faulty);
        EXPECT_EQ(ra.out, rb.out);
        EXPECT_EQ(ra.status, rb.status);
        EXPECT_TRUE(sameusers(content(a, "USERS.KOV"), content(b, "USERS.KOV"), s.dated));
    }
}

}  // namespace
