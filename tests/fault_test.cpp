// Every file system call of a run made to fail in turn, with each error
// that the code tells apart, then made to kill the program in turn: the
// users survive every one, and every failure is told.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "scene.h"
#include "seam.h"

namespace {

// The calls of a clean run of the test build, in order.
std::vector<std::string> calls(const scene& s, const args& extra = {}) {
    inst d;
    s.lay(d);
    std::string log = d.dir + ".calls";
    args a = s.flags;
    a.insert(a.end(), extra.begin(), extra.end());
    result r = d.run(s.faulty, "", {"KOV_FAULT_LOG=" + log}, a);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> names;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) names.push_back(l);
    std::remove(log.c_str());
    return names;
}


// "This file system cannot": the rename takes its fallbacks (POSIX's:
// Windows refuses an existing name in the move itself).
bool fallback(const std::string& call, const std::string& error) {
#ifdef _WIN32
    (void)call, (void)error;
    return false;
#else
    bool unsupported = error == "einval" || error == "eperm";
    return unsupported && (call == "rename_noreplace" || call == "link");
#endif
}

// Calls whose failure costs nothing and so may pass without a word: the
// directory sync after the renames (best effort), the lock (a file system
// without locks), the looks of the safety checks (a failed look refuses
// nothing that is sound), and the close of a file only read.
bool harmless(const std::string& call) {
    return call == "syncdir" || call == "lock" || call == "look" || call == "close";
}

void sweep(scene s) {
    learn(s);
    std::vector<std::string> names = calls(s);
    ASSERT_GT(names.size(), 10u);
    int between = 0;  // kills that fell between the two renames
    int renames = 0;
    for (size_t n = 1; n <= names.size(); n++) {
        const std::string& call = names[n - 1];
        if (call == "rename_noreplace" || call == "link") renames++;
        for (const char* how : {"eio", "enospc", "einval", "eperm", "kill"}) {
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(names.size()) + " (" + call +
                         "): " + how);
            inst d;
            s.lay(d);
            result r = d.run(s.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":" + how}, s.flags);
            if (std::string(how) == "kill") {
                EXPECT_EQ(r.status, 128 + 9);
                check(s, d, r, true);
                if (content(d, "USERS.KOV") == "<none>") between++;
                rerun(s, d);
            } else {
                check(s, d, r, false);
                if (fallback(call, how)) {
                    // The rename's fallbacks must get it done.
                    EXPECT_EQ(r.status, 0) << r.out << r.err;
                } else if (r.status == 0) {
                    EXPECT_TRUE(harmless(call)) << "passed without a word";
                } else {
                    // The reason is the error itself: an I/O error and a full
                    // disk are told apart.
                    EXPECT_NE(r.err.find(reasonof(how)), std::string::npos) << r.err;
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The seam can place a kill between the two renames: the first rename
    // done, the second not.
    EXPECT_GE(between, 1);
    std::printf("%zu fault points (%d in the renames), each failed four ways and killed once\n", names.size(),
                renames);
}

TEST(Faults, Kovlift) { sweep(kovlift_scene(4)); }
TEST(Faults, Kovhop) { sweep(kovhop_scene(3)); }

// The test build with nothing asked of it is the program itself.
TEST(Faults, SeamChangesNothingUntilAsked) {
    for (scene s : {kovlift_scene(4), kovhop_scene(3)}) {
        inst a, b;
        s.lay(a);
        s.lay(b);
        result ra = a.run(s.clean, "", {}, s.flags), rb = b.run(s.faulty, "", {}, s.flags);
        EXPECT_EQ(ra.out, rb.out);
        EXPECT_EQ(ra.err, rb.err);
        EXPECT_EQ(ra.status, rb.status);
        EXPECT_TRUE(sameusers(content(a, "USERS.KOV"), content(b, "USERS.KOV"), s.dated));
    }
}

// The errors that the rename tells apart each take their own path: "this
// file system cannot" falls back, first to a link, then to a check and a
// plain rename; any other error is a failed rename.
TEST(Faults, RenameFallbacks) {
    scene s = kovhop_scene(2);
    learn(s);
    std::vector<std::string> names = calls(s);
    std::vector<size_t> renames;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == "rename_noreplace") renames.push_back(i + 1);
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: its move refuses an existing name itself, the fallbacks are POSIX's";
#endif
    if (renames.empty()) GTEST_SKIP() << "this build has no rename that refuses by itself";
    ASSERT_EQ(renames.size(), 2u);
    struct fallcase {
        const char* error;
        bool done;
    };
    const fallcase cases[] = {{"einval", true}, {"eperm", true}, {"exdev", false}, {"eio", false}};
    for (const fallcase& c : cases) {
        SCOPED_TRACE(c.error);
        inst d;
        s.lay(d);
        std::string log = d.dir + ".calls";
        result r = d.run(s.faulty, "", {"KOV_FAULT=" + std::to_string(renames[0]) + ":" + c.error,
                                        "KOV_FAULT_LOG=" + log});
        std::ifstream in(log);
        std::vector<std::string> after;
        for (std::string l; std::getline(in, l);) after.push_back(l);
        std::remove(log.c_str());
        EXPECT_EQ(r.status, c.done ? 0 : 1) << r.out;
        check(s, d, r, false);
        // The fallback made a second name for the file first.
        if (c.done) {
            ASSERT_GT(after.size(), renames[0]);
            EXPECT_EQ(after[renames[0]], "link");
            EXPECT_EQ(content(d, "USERS.OLD"), s.orig);
        }
    }
}

}  // namespace
