// A real full disk: the installation on a small tmpfs, with the free space
// set so that it runs out at chosen points of the run.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "inst.h"
TEST(FullDisk, NotOnWindows) { POSIX_ONLY("mounting a small tmpfs (the fault sweep covers the rest)"); }
#else

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "scene.h"
#include "texts.h"

namespace {

constexpr long page = 4096;

// An installation on a tmpfs of its own, mounted on its directory.
struct smalldisk {
    inst d;
    bool ok = false;
    smalldisk() { ok = mount("kovtest", d.dir.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0; }
    ~smalldisk() {
        if (ok) umount(d.dir.c_str());
    }
    // Leaves exactly pages of free space: a filler takes all the rest.
    void leave(long pages) {
        std::string fill = d.path(".filler");
        int f = open(fill.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(f, 0);
        char buf[page] = {};
        long n = 0;
        while (write(f, buf, page) == page) n++;
        ASSERT_EQ(ftruncate(f, (n - pages) * page), 0);
        close(f);
    }
};

long pages(size_t bytes) { return (long)((bytes + page - 1) / page); }

// UPGRADE.LOG, a few hundred bytes for these scenes.
constexpr long record = 1;

// first: where the disk is full before the users are all in, what the
// console shows, room for them all being taken before the first is written
// ("" where that is not asked).
void fill(const scene& s, const learned& l, const std::vector<std::pair<const char*, long>>& points, long need,
          long users = 0, const std::string& first = "") {
    for (auto& [name, free] : points) {
        SCOPED_TRACE(name);
        smalldisk disk;
        if (!disk.ok) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): skipped";
        s.lay(disk.d);
        disk.leave(free);
        // The check counts the blocks as the run will take them.
        args dry = s.p->yes;
        dry.push_back("--check");
        result c = disk.d.run(s.p->exe, "", {}, dry);
        result r = disk.d.run(s.p->exe, "", {}, s.p->yes);
        check(s, l, disk.d, r, false);
        bool fits = free >= need;
        EXPECT_EQ(r.status, fits ? 0 : 1) << r.out;
        EXPECT_EQ(r.out.find("Can't write") == std::string::npos, fits) << r.out;
        EXPECT_EQ(c.status, r.status) << c.out;
#ifndef KOV_PLAIN_POSIX  // room is taken ahead with Linux's fallocate
        if (!first.empty() && free < users) {
            EXPECT_EQ(r.out, first);
        }
#endif
        if (!fits) {
            size_t at = r.out.find("Can't write");
            std::string first = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_THAT(c.out, testing::HasSubstr("Verdict: the run would stop with \"" + first + "\"."));
        }
    }
}

TEST(FullDisk, Kovlift) {
    scene s = kovlift_scene(12);  // 8 users kept: 4 pages
    learned l = learn(s);
    // The new ACTIONS.KOV is written beside the earlier one, which it
    // replaces only once the users are whole too: the room of both.
    long act = pages(l.actions.size()), users = pages(l.conv.size());
    fill(s, l,
         {{"no room at all", 0},
          {"room for ACTIONS.KOV only", act},
          {"full at the last record", act + users - 1},
          {"no room for the record of the upgrade", act + users},
          {"just enough", act + users + record}},
         act + users + record);
}

TEST(FullDisk, Kovhop) {
    scene s = kovhop_scene(8);  // 4 pages
    learned l = learn(s);
    long users = pages(l.conv.size());
    fill(s, l,
         {{"no room at all", 0},
          {"full halfway", users / 2},
          {"full at the last record", users - 1},
          {"no room for the record of the upgrade", users},
          {"just enough", users + record}},
         users + record, users, texts::hopbanner + texts::msg("Can't write USERS.NEW", "!"));
}

}  // namespace

#endif
