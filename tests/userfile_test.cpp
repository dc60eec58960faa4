// The shared user file library and the file system calls it rests on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "inst.h"
#include "userfile.h"

namespace {

const std::string kill = "Killing older USERS.OLD...\n";
const std::string first = "Renaming USERS.KOV to USERS.OLD...";
const std::string second = "\nRenaming USERS.NEW to USERS.KOV...";
const std::string cant = "Can't do!";
const std::string alldone = "\n\nAll Done!  Enjoy KOV v1.82!\n\n";

TEST(Replace, EveryPath) {
    struct replacecase {
        const char* name;
        bool olddir, oldfile, kov, neu;
        std::string out, after;  // after: the names left and what they hold
    };
    const replacecase cases[] = {
        {"no USERS.OLD", false, false, true, true, first + second + alldone,
         "USERS.KOV=new USERS.OLD=kov"},
        {"a USERS.OLD that can be deleted", false, true, true, true,
         kill + first + second + alldone, "USERS.KOV=new USERS.OLD=kov"},
        {"a USERS.OLD that cannot be deleted", true, false, true, true,
         first + cant + second + cant + alldone, "USERS.KOV=kov USERS.NEW=new USERS.OLD=dir"},
        {"the second rename fails", false, false, true, false, first + second + cant + alldone,
         "USERS.OLD=kov"},
        {"no USERS.KOV", false, false, false, true, first + cant + second + alldone,
         "USERS.KOV=new"},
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
        EXPECT_EQ(d.inside(ureplace), c.out);
        std::string after;
        for (const char* n : {"USERS.KOV", "USERS.NEW", "USERS.OLD"}) {
            if (!d.has(n)) continue;
            std::string v = std::filesystem::is_directory(d.path(n)) ? "dir" : d.get(n);
            after += (after.empty() ? "" : " ") + std::string(n) + "=" + v;
        }
        EXPECT_EQ(after, c.after);
    }
}

TEST(Names, RenameNeverReplaces) {
    inst d;
    d.put("A", "a");
    d.put("B", "b");
    d.inside([] {
        EXPECT_FALSE(plat::rename("A", "B"));
        EXPECT_FALSE(plat::rename("MISSING", "C"));
        EXPECT_TRUE(plat::rename("A", "C"));
    });
    EXPECT_EQ(d.names(), "B C");
    EXPECT_EQ(d.get("B"), "b");
    EXPECT_EQ(d.get("C"), "a");
}

TEST(Names, RemoveTakesFilesOnly) {
    inst d;
    d.put("F", "f");
    d.mkdir("D");
    d.inside([] {
        EXPECT_FALSE(plat::remove("D"));
        EXPECT_FALSE(plat::remove("MISSING"));
        EXPECT_TRUE(plat::remove("F"));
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
    plat::file* w = plat::openw(d.path("F").c_str());
    ASSERT_NE(w, nullptr);
    for (int step = 0; step < 400; step++) {
        size_t len = rnd() % 3 == 0 ? rnd() % 150000 : rnd() % 3000;
        size_t at = rnd() % 2 ? model.size() : rnd() % (model.size() + 1);
        std::string bytes(len, '\0');
        for (auto& c : bytes) c = (char)rnd();
        ASSERT_TRUE(plat::seek(w, (uint32_t)at));
        ASSERT_TRUE(plat::write(w, bytes.data(), len));
        if (model.size() < at + len) model.resize(at + len);
        model.replace(at, len, bytes);
    }
    ASSERT_TRUE(plat::close(w));
    ASSERT_EQ(d.get("F"), model);

    plat::file* r = plat::openr(d.path("F").c_str());
    ASSERT_NE(r, nullptr);
    uint64_t len;
    ASSERT_TRUE(plat::length(r, &len));
    EXPECT_EQ(len, model.size());
    for (int step = 0; step < 400; step++) {
        size_t at = rnd() % (model.size() + 10);
        size_t n = rnd() % 3 == 0 ? rnd() % 150000 : rnd() % 3000;
        std::string buf(n, '\0');
        size_t got;
        ASSERT_TRUE(plat::seek(r, (uint32_t)at));
        ASSERT_TRUE(plat::read(r, buf.data(), n, &got));
        std::string want = at < model.size() ? model.substr(at, n) : "";
        ASSERT_EQ(buf.substr(0, got), want);
    }
    EXPECT_TRUE(plat::close(r));
}

TEST(Files, OpenFailures) {
    inst d;
    d.mkdir("D");
    EXPECT_EQ(plat::openr(d.path("D").c_str()), nullptr);
    EXPECT_EQ(plat::openw(d.path("D").c_str()), nullptr);
    EXPECT_EQ(plat::openr(d.path("MISSING").c_str()), nullptr);
}

TEST(Files, WriteFailureShowsAtTheLatestOnClose) {
    POSIX_ONLY("/dev/full");
    plat::file* f = plat::openw("/dev/full");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(plat::write(f, "x", 1));  // buffered
    EXPECT_FALSE(plat::close(f));
}

TEST(Udat, Operations) {
    udat u;
    memset(u.b, 0x77, sizeof u.b);
    uclear(u, 1024);
    EXPECT_EQ(u.b[1023], 0x77);
    for (int i = 1024; i < 2048; i++) ASSERT_EQ(u.b[i], 0) << i;
    uclear(u, 2048);  // nothing to clear
    umark(u);
    EXPECT_EQ(u.b[925], '?');
    uclear(u, 0);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(u.b[i], 0) << i;
}

TEST(Udat, Layout) {
    EXPECT_EQ(ulabel(0), 135);
    EXPECT_EQ(ulabel(3), 723);
    EXPECT_EQ(uline(0, 0), 146);
    EXPECT_EQ(uline(1, 2), 464);
    EXPECT_EQ(uline(3, 2) + line_w, convdate);
}

}  // namespace

namespace {

// The counter is formatted by hand; it must print what "\b\b\b\b\b%-5i" does.
TEST(Counter, AsPrintfWouldPrintIt) {
    inst d;
    for (int n : {0, 7, 42, 999, 12345, 32767, 99999, 100000, 2147483647, -1, -32768}) {
        char want[32];
        snprintf(want, sizeof want, "\b\b\b\b\b%-5i", n);
        EXPECT_EQ(d.inside([n] { ucount(n); }), want) << n;
    }
}

}  // namespace
