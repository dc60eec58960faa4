// Every file system call of a run made to fail in turn, with each error
// that the code tells apart, then made to kill the program in turn: the
// users survive every one, and every failure is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform.h"
#include "progs.h"
#include "records.h"
#include "scene.h"
#include "seam.h"

namespace {

using os::call;
using testing::HasSubstr;

// "This file system cannot": the rename takes its fallbacks (POSIX's:
// Windows refuses an existing name in the move itself).
bool fallback(call c, const std::string& error) {
#ifdef _WIN32
    (void)c, (void)error;
    return false;
#else
    bool unsupported = error == "einval" || error == "eperm";
    return unsupported && (c == call::rename || c == call::link);
#endif
}

// "This file system or this process cannot hold it" (as the system's own
// layer reads the code) from the calls that carry a file's owner, group,
// bits, list and attributes: no failure, and a word where the new file
// then differs from its model (check() holds the word to the files).
bool lossy(call c, const std::string& error) {
    bool unsupported = plat::why(seam::code(error)) == plat::cause::unsupported;
    return unsupported && (c == call::chown || c == call::chmod || c == call::copyextra || c == call::setacl);
}

// Calls whose failure costs nothing and so may pass without a word: the
// directory sync after the renames (best effort), the lock (a file system
// without locks), the close of a file only read, or of the record once the
// renames are done and its last line synced (written: the close is of a
// file the run wrote; late: it comes after the last rename), and the
// listing of the directory (its names are then taken as spelled in upper
// case, and a name not there so is reported where it is opened). The close
// of USERS.NEW or ACTIONS.NEW may be its last write failing, and is no
// such call; nor is a look: one that fails says nothing of what stands
// there.
bool harmless(call c, bool written, bool late) {
    return c == call::syncdir || c == call::lock || (c == call::close && (!written || late)) || c == call::list;
}

// Room taken ahead, or given back, where the file system cannot, and room
// for every record where the disk has not all of it and records may be
// dropped (kovlift): nothing changes, and the run goes on.
bool ahead(const scene& s, call c, const std::string& error) {
    plat::cause w = plat::why(seam::code(error));
    bool cannot = w == plat::cause::unsupported;
    bool short_of_room = c == call::reserve && w == plat::cause::nospace && s.p->size == 787;
    return (c == call::reserve || c == call::trim) && (cannot || short_of_room);
}

void sweep(const scene& s) {
    learned l = learn(s);
    std::vector<bool> written;
    std::vector<call> calls = calllog(s.p->faulty, s.lay, s.p->yes, &written);
    ASSERT_GT(calls.size(), 10u);
    size_t lastrename = 0;
    for (size_t n = 1; n <= calls.size(); n++)
        if (calls[n - 1] == call::rename) lastrename = n;
    int between = 0;  // kills that fell between the two renames
    int renames = 0;
    for (size_t n = 1; n <= calls.size(); n++) {
        call c = calls[n - 1];
        if (c == call::rename) renames++;
        for (const char* how : {"eio", "enospc", "einval", "eperm", "kill"}) {
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls.size()) + " (" +
                         os::callname(c) + "): " + how);
            inst d;
            s.lay(d);
            result r = d.run(s.p->faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":" + how}, s.p->yes);
            if (std::string(how) == "kill") {
                EXPECT_EQ(r.status, 128 + 9);
                check(s, l, d, r, true);
                if (d.get("USERS.KOV") == "<none>") between++;
                rerun(s, l, d);
            } else {
                check(s, l, d, r, false);
                if (fallback(c, how)) {
                    // The rename's fallbacks must get it done.
                    EXPECT_EQ(r.status, 0) << r.out << r.err;
                } else if (lossy(c, how) || ahead(s, c, how)) {
                    EXPECT_EQ(r.status, 0) << r.out << r.err;
                } else if (r.status == 0) {
                    EXPECT_TRUE(harmless(c, written[n - 1], n > lastrename)) << "passed without a word";
                } else {
                    // The reason is the error itself: an I/O error and a full
                    // disk are told apart.
                    EXPECT_THAT(r.err, HasSubstr(reasonof(how)));
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The seam can place a kill between the two renames: the first rename
    // done, the second not.
    EXPECT_GE(between, 1);
    std::printf("%zu fault points (%d in the renames), each failed four ways and killed once\n", calls.size(),
                renames);
}

TEST(Faults, Kovlift) { sweep(kovlift_scene(4)); }
TEST(Faults, Kovhop) { sweep(kovhop_scene(3)); }

// An installation whose USERS.KOV is a symbolic link to USERS.OLD, which
// holds the users: refused, and refused still whichever call fails, a
// look among them; the users are never taken for gone.
TEST(Faults, ARefusedLinkStaysRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: the test makes symbolic links";
#else
    for (const prog* p : {&liftprog(), &hopprog()}) {
        SCOPED_TRACE(p->name);
        const std::string users = records::olds(p->size, 3);
        auto lay = [&](const inst& d) {
            d.put("USERS.OLD", users);
            d.symlink("USERS.KOV", "USERS.OLD");
        };
        std::vector<call> calls = calllog(p->faulty, lay, p->yes);
        ASSERT_GT(calls.size(), 2u);
        bool looked = false;
        for (size_t n = 1; n <= calls.size(); n++) {
            SCOPED_TRACE("call " + std::to_string(n) + " (" + os::callname(calls[n - 1]) + ")");
            looked = looked || calls[n - 1] == call::look;
            inst d;
            lay(d);
            std::string before = d.snapshot();
            result r = d.run(p->faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":eio"}, p->yes);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(d.snapshot(), before);
        }
        EXPECT_TRUE(looked);
    }
#endif
}

// The test build with nothing asked of it is the program itself.
TEST(Faults, SeamChangesNothingUntilAsked) {
    for (scene s : {kovlift_scene(4), kovhop_scene(3)}) {
        inst a, b;
        s.lay(a);
        s.lay(b);
        result ra = a.run(s.p->exe, "", {}, s.p->yes), rb = b.run(s.p->faulty, "", {}, s.p->yes);
        EXPECT_EQ(ra.out, rb.out);
        EXPECT_EQ(ra.err, rb.err);
        EXPECT_EQ(ra.status, rb.status);
        EXPECT_TRUE(sameusers(a.get("USERS.KOV"), b.get("USERS.KOV"), s.p->dated));
    }
}

// The errors that the rename tells apart each take their own path: "this
// file system cannot" falls back, first to a link, then to a check and a
// plain rename; any other error is a failed rename.
TEST(Faults, RenameFallbacks) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: its move refuses an existing name itself, the fallbacks are POSIX's";
#endif
    scene s = kovhop_scene(2);
    learned l = learn(s);
    std::vector<call> calls = calllog(s.p->faulty, s.lay, s.p->yes);
    std::vector<size_t> renames, links;
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i] == call::rename) renames.push_back(i + 1);
        if (calls[i] == call::link) links.push_back(i + 1);
    }
    if (!links.empty()) GTEST_SKIP() << "this build has no rename that refuses by itself";
    // The record's own (UPGRADE.NEW to UPGRADE.LOG), then the users' two.
    ASSERT_EQ(renames.size(), 3u);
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
        result r = d.run(s.p->faulty, "", {"KOV_FAULT=" + std::to_string(renames[1]) + ":" + c.error,
                                        "KOV_FAULT_LOG=" + log});
        std::vector<call> after = seam::readlog(log);
        std::remove(log.c_str());
        EXPECT_EQ(r.status, c.done ? 0 : 1) << r.out;
        check(s, l, d, r, false);
        // The fallback made a second name for the file first.
        if (c.done) {
            ASSERT_GT(after.size(), renames[1]);
            EXPECT_EQ(after[renames[1]], call::link);
            EXPECT_EQ(d.get("USERS.OLD"), l.orig);
        }
    }
}

}  // namespace
