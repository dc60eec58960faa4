// The shared user file library and the file system calls it rests on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "inst.h"
#include "records.h"
#include "seam.h"
#include "texts.h"
#include "kovlift.h"
#include "replace.h"
#include "userfile.h"

namespace {

using namespace kov;
using texts::alldone;
using texts::notdone;
const std::string& kill = texts::killing;
const std::string first = "Renaming USERS.KOV to USERS.OLD...";
const std::string second = "\nRenaming USERS.NEW to USERS.KOV...";
const std::string cant = "Can't do!";

TEST(Replace, EveryPath) {
    struct replacecase {
        const char* name;
        bool olddir, oldfile, kov, neu;
        std::string out, after;  // after: the names left and what they hold
        int status;
        bool recorded;  // the record stays: the first rename took effect
    };
    const replacecase cases[] = {
        {"no USERS.OLD", false, false, true, true, first + second + alldone,
         "USERS.KOV=new USERS.OLD=kov", 0, true},
        {"a USERS.OLD that can be deleted", false, true, true, true,
         kill + first + second + alldone, "USERS.KOV=new USERS.OLD=kov", 0, true},
        {"a USERS.OLD that cannot be deleted", true, false, true, true,
         first + cant + second + cant + notdone, "USERS.KOV=kov USERS.NEW=new USERS.OLD=dir", 1, false},
        {"the second rename fails", false, false, true, false, first + second + cant + notdone,
         "USERS.OLD=kov", 1, true},
        {"no USERS.KOV", false, false, false, true, first + cant + second + notdone,
         "USERS.KOV=new", 1, false},
    };
    for (const replacecase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        if (c.olddir) {
            d.mkdir("USERS.OLD");
            d.put("USERS.OLD/inside", "x");
        }
        if (c.oldfile) d.put("USERS.OLD", "earlier");
        if (c.kov) d.put("USERS.KOV", "kov");
        if (c.neu) d.put("USERS.NEW", "new");
        int status = -1;
        EXPECT_EQ(d.inside([&] {
            journal j;
            plat::file kov;      // not open: the record takes the rights it is given alone
            plat::newfile neu;   // USERS.NEW is there, not made by this run
            status = ureplace(kov, plat::rights{}, neu, j);
        }),
                  c.out);
        EXPECT_EQ(status, c.status);
        std::string after;
        for (const char* n : {"USERS.KOV", "USERS.NEW", "USERS.OLD"}) {
            if (!d.has(n)) continue;
            std::string v = d.get(n) == "<dir>" ? "dir" : d.get(n);
            after += (after.empty() ? "" : " ") + std::string(n) + "=" + v;
        }
        EXPECT_EQ(after, c.after);
        // Nothing of the users replaced: the record of it withdrawn, and
        // the next run starts afresh.
        EXPECT_EQ(d.has("UPGRADE.LOG"), c.recorded);
        EXPECT_FALSE(d.has("UPGRADE.NEW"));
    }
}

TEST(Names, RenameNeverReplaces) {
    inst d;
    d.put("A", "a");
    d.put("B", "b");
    d.inside([] {
        EXPECT_NE(plat::rename("A", "B"), 0);
        EXPECT_NE(plat::rename("MISSING", "C"), 0);
        EXPECT_EQ(plat::rename("A", "C"), 0);
    });
    EXPECT_EQ(d.names(), "B C");
    EXPECT_EQ(d.get("B"), "b");
    EXPECT_EQ(d.get("C"), "a");
}

// Where the file system can neither refuse an existing name in the rename
// nor make a second name, the rename looks first: it still never replaces.
TEST(Names, RenameWithoutLinksStillRefuses) {
    struct nolinks : seam::wrap {
        nolinks() : seam::wrap(os::native()) {}
        os::err rename(const char*, const char*) override { return seam::code("enotsup"); }
        os::err link(const char*, const char*) override { return seam::code("enotsup"); }
    } fs;
    inst d;
    d.put("A", "a");
    d.put("B", "b");
    d.inside([&] {
        seam::use here(fs);
        EXPECT_EQ(plat::why(plat::rename("A", "B")), plat::cause::exists);
        EXPECT_EQ(plat::rename("A", "C"), 0);
    });
    EXPECT_EQ(d.names(), "B C");
    EXPECT_EQ(d.get("B"), "b");
}

TEST(Names, RemoveTakesFilesOnly) {
    inst d;
    d.put("F", "f");
    d.mkdir("D");
    d.inside([] {
        EXPECT_NE(plat::remove("D"), 0);
        EXPECT_NE(plat::remove("MISSING"), 0);
        EXPECT_EQ(plat::remove("F"), 0);
    });
    EXPECT_EQ(d.names(), "D");
}

TEST(Names, ExistsInAnyForm) {
    POSIX_ONLY("a dangling symbolic link");
    inst d;
    d.put("F", "");
    d.mkdir("D");
    d.symlink("L", "nowhere");
    d.inside([] {
        EXPECT_TRUE(plat::exists("F"));
        EXPECT_TRUE(plat::exists("D"));
        EXPECT_TRUE(plat::exists("L"));
        EXPECT_FALSE(plat::exists("MISSING"));
    });
}

// The buffered file puts every byte where it was written, whatever the
// order of moves and the sizes, and reads back what is there.
TEST(Files, BytesLandWhereTheyAreWritten) {
    inst d;
    std::mt19937 rnd(7);
    std::string model;
    plat::file w;
    ASSERT_EQ(w.anew(d.path("F").c_str()), 0);
    for (int step = 0; step < 400; step++) {
        size_t len = rnd() % 3 == 0 ? rnd() % 150000 : rnd() % 3000;
        size_t at = rnd() % 2 ? model.size() : rnd() % (model.size() + 1);
        std::string bytes(len, '\0');
        for (auto& c : bytes) c = (char)rnd();
        ASSERT_EQ(w.seek((uint32_t)at), 0);
        ASSERT_EQ(w.write(bytes.data(), len), 0);
        if (model.size() < at + len) model.resize(at + len);
        model.replace(at, len, bytes);
    }
    ASSERT_EQ(w.close(), 0);
    ASSERT_EQ(d.get("F"), model);

    plat::file r;
    ASSERT_EQ(r.openr(d.path("F").c_str()), 0);
    uint64_t len;
    ASSERT_EQ(r.size(&len), 0);
    EXPECT_EQ(len, model.size());
    for (int step = 0; step < 400; step++) {
        size_t at = rnd() % (model.size() + 10);
        size_t n = rnd() % 3 == 0 ? rnd() % 150000 : rnd() % 3000;
        std::string buf(n, '\0');
        size_t got;
        ASSERT_EQ(r.seek((uint32_t)at), 0);
        ASSERT_EQ(r.read(buf.data(), n, &got), 0);
        std::string want = at < model.size() ? model.substr(at, n) : "";
        ASSERT_EQ(buf.substr(0, got), want);
    }
    EXPECT_EQ(r.close(), 0);
}

TEST(Files, OpenFailures) {
    inst d;
    d.mkdir("D");
    d.put("F", "f");
    plat::file f;
    EXPECT_NE(f.openr(d.path("D").c_str()), 0);
    EXPECT_NE(f.anew(d.path("D").c_str()), 0);
    EXPECT_EQ(plat::why(f.openr(d.path("MISSING").c_str())), plat::cause::missing);
    // A fresh file replaces what stood under the name, never writes to it.
    ASSERT_EQ(f.anew(d.path("F").c_str()), 0);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(d.get("F"), "");
}

// What is opened is what was looked at: another file put under the name
// between the look and the open is refused, and the system's own open
// follows a link only where it is asked to.
TEST(Files, OpensOnlyWhatItLookedAt) {
    struct swapping : seam::wrap {
        std::function<void()> meanwhile;
        swapping() : seam::wrap(os::native()) {}
        os::err openr(const char* n, bool f, os::handle* h, os::info* i) override {
            if (meanwhile) meanwhile(), meanwhile = nullptr;
            return seam::wrap::openr(n, f, h, i);
        }
    } fs;
    inst d;
    d.put("F", "the file looked at");
    d.put("G", "another put in its place");
    fs.meanwhile = [&] { std::filesystem::rename(d.path("G"), d.path("F")); };
    d.inside([&] {
        seam::use here(fs);
        plat::file f;
        EXPECT_EQ(f.openr("F"), plat::moved);
        EXPECT_FALSE(f.open());
    });
#ifndef _WIN32
    d.symlink("L", "F");
    os::handle h;
    os::info i;
    EXPECT_NE(os::native().openr(d.path("L").c_str(), false, &h, &i), 0);
    ASSERT_EQ(os::native().openr(d.path("L").c_str(), true, &h, &i), 0);
    EXPECT_EQ(i.k, os::kind::file);
    os::native().close(h);
#endif
}

// The system's create itself: a name that is taken is refused, whatever
// stands there, and a link there is never followed.
TEST(Files, CreateRefusesATakenNameAndNeverFollows) {
    inst d, outside;
    d.put("F", "kept");
    os::handle h;
    EXPECT_EQ(plat::why(os::native().create(d.path("F").c_str(), &h)), plat::cause::exists);
    EXPECT_EQ(d.get("F"), "kept");
#ifndef _WIN32
    d.symlink("L", outside.path("target"));
    EXPECT_NE(os::native().create(d.path("L").c_str(), &h), 0);
    EXPECT_FALSE(outside.has("target"));
#endif
}

// A file that goes without close() is abandoned: what was not written out
// yet stays unwritten.
TEST(Files, AbandonedWritesAreDropped) {
    inst d;
    {
        plat::file w;
        ASSERT_EQ(w.anew(d.path("W").c_str()), 0);
        ASSERT_EQ(w.write("pending", 7), 0);
    }
    EXPECT_EQ(d.get("W"), "");
}

// A write failure stays with the file: every later call reports it, and
// close still gives the handle back.
TEST(Files, WriteFailureSticks) {
    inst d;
    seam::faults f(os::native());
    plat::file w;
    ASSERT_EQ(w.anew(d.path("W").c_str()), 0);
    {
        seam::use failing(f);
        f.at = 1;
        f.error = seam::code("enospc");
        std::string big(100000, 'x');  // more than the buffer: written at once
        plat::err e = w.write(big.data(), big.size());
        EXPECT_EQ(e, f.error);
        EXPECT_EQ(w.write("x", 1), f.error);
        EXPECT_EQ(w.sync(), f.error);
        EXPECT_EQ(w.close(), f.error);
    }
    EXPECT_EQ(f.calls, (std::vector<os::call>{os::call::write, os::call::close}));
}

TEST(Udat, Operations) {
    udat u;
    memset(u.b, 0x77, sizeof u.b);
    uclear(u, 1024);
    EXPECT_EQ(u.b[1023], 0x77);
    for (int i = 1024; i < 2048; i++) ASSERT_EQ(u.b[i], 0) << i;
    uclear(u, 2048);  // nothing to clear
    umark(u);
    EXPECT_EQ(u.b[records::v182::mark], '?');
    uclear(u, 0);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(u.b[i], 0) << i;
}

}  // namespace

namespace {

// The counter is formatted by hand; it must print what "\b\b\b\b\b%-5i" does.
TEST(Counter, AsPrintfWouldPrintIt) {
    inst d;
    for (int n : {0, 7, 42, 999, 12345, 32767, 99999, 100000, 2147483647, -1, -32768}) {
        char want[32];
        snprintf(want, sizeof want, "\b\b\b\b\b%-5i", n);
        EXPECT_EQ(d.inside([n] { plat::count(n); }), want) << n;
    }
}

}  // namespace
