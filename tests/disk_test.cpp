// A real full disk: the installation on a small tmpfs, with the free space
// set so that it runs out at chosen points of the run.
#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include "inst.h"
TEST(FullDisk, NotOnWindows) { POSIX_ONLY("mounting a small tmpfs (the fault sweep covers the rest)"); }
#else

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include "mounts.h"
#include "records.h"
#include "scene.h"
#include "texts.h"

namespace {

constexpr long page = 4096;

// An installation on a tmpfs of its own, mounted on its directory.
struct smalldisk {
    inst d;
    bool ok = false;
    explicit smalldisk(const std::string& more = "") {
        ok = mount("kovtest", d.dir.c_str(), "tmpfs", 0, ("size=4m,mode=0755" + more).c_str()) == 0;
    }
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
        // And what it says on standard error, line for line.
        EXPECT_EQ(foreseen(c.out), r.err) << c.out;
        // Nothing points to a record that was not written: the losses are
        // named on standard error instead.
        if (!disk.d.has("UPGRADE.LOG")) {
            EXPECT_EQ(r.err.find("UPGRADE.LOG lists them"), std::string::npos) << r.err;
            EXPECT_EQ(c.out.find("UPGRADE.LOG lists them"), std::string::npos) << c.out;
            if (r.out.find("Can't write UPGRADE.LOG") != std::string::npos &&
                r.err.find(" dropped for want") != std::string::npos) {
                EXPECT_THAT(r.err, testing::HasSubstr(std::string(s.p->name) + ": dropped: record "));
            }
        }
#ifndef KOV_PLAIN_POSIX  // room is taken ahead with Linux's fallocate
        if (!first.empty() && free < users) {
            EXPECT_EQ(r.out, first);
        }
#else
        (void)users, (void)first;
#endif
        if (!fits) {
            EXPECT_THAT(c.out, testing::HasSubstr("Verdict: the run would stop with \"" + laststop(r.out) + "\"."));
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
          {"just enough", act + users + record},
          // Room for all 12 records taken ahead, and for nothing after them:
          // the record of the upgrade fits only in the room the 4 dropped
          // records give back.
          {"room for every record taken ahead, and no more", act + pages(12 * 2048)}},
         act + users + record);
}

// A list far larger than the users, which the disk cannot hold: the merge
// fails and gives its room back, and the users and the record fit in it,
// as the check foresees.
TEST(FullDisk, AListThatFailsGivesBackItsRoom) {
    scene s = kovlift_scene(12);
    auto lay = s.lay;
    s.lay = [lay](const inst& d) {
        lay(d);
        std::string action;
        for (int i = 0; i < 3000; i++)
            action += "act" + std::to_string(i) + "\nYou do thing " + std::to_string(i) + " with words.\n$n does it.\n"
                      "$n does it to you.\n";
        d.put("ACTION.KOV", action);
    };
    learned l = learn(s);
    long act = pages(l.actions.size()), users = pages(l.conv.size());
    ASSERT_GT(act, 4 * (users + record));
    fill(s, l, {{"room for the users and the record, and half the list", users + record + act / 2}},
         act + users + record);
}

// ACTIONS.KOV with a second name, as a backup made with hard links gives
// it: replacing it frees nothing, and the check counts none.
TEST(FullDisk, ActionsKovWithASecondName) {
    scene s = kovlift_scene(12);
    learned l = learn(s);
    long act = pages(l.actions.size()), users = pages(l.conv.size());
    scene linked = s;
    linked.lay = [&](const inst& d) {
        s.lay(d);
        ASSERT_EQ(link(d.path("ACTIONS.KOV").c_str(), d.path(".second").c_str()), 0);
    };
    fill(linked, l, {{"one page short", act + users + record - 1}, {"just enough", act + users + record}},
         act + users + record);
}

// A stale USERS.NEW, which the run removes before it writes the new one:
// its room is free again only where that was its last name (a backup made
// with hard links keeps it), and the check counts it so.
TEST(FullDisk, TheRoomOfAStaleUsersNew) {
    scene s = kovhop_scene(8);
    learned l = learn(s);
    long need = pages(l.conv.size()) + record, stale = 8;
    struct stalecase {
        const char* name;
        bool second;  // the stale file has another name
        long free;
        int status;
    };
    const stalecase cases[] = {
        {"its last name, one page short of the run's own need", false, need - 1, 0},
        {"a second name elsewhere, one page short", true, need - 1, 1},
        {"a second name elsewhere, just enough", true, need, 0},
    };
    for (const stalecase& c : cases) {
        SCOPED_TRACE(c.name);
        smalldisk disk;
        if (!disk.ok) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): skipped";
        s.lay(disk.d);
        disk.d.put("USERS.NEW", std::string((size_t)(stale * page), 's'));
        if (c.second) {
            ASSERT_EQ(link(disk.d.path("USERS.NEW").c_str(), disk.d.path(".backup").c_str()), 0);
        }
        disk.leave(c.free);
        result k = disk.d.run(s.p->exe, args{"--check"}), r = disk.d.run(s.p->exe);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(k.status, r.status) << k.out << "\n--- the run:\n" << r.out << r.err;
        EXPECT_EQ(foreseen(k.out), r.err) << k.out;
        if (r.status) {
            EXPECT_THAT(k.out, testing::HasSubstr("Verdict: the run would stop with \"" + laststop(r.out) + "\"."));
        }
    }
}

// A FAT stick through FUSE that fills while the users are written: its
// driver takes no room ahead, and says EPERM where the disk is full. The
// run names that a full disk; the check gives the room the run needs
// (which the records it drops do not take), and its verdict is the run's.
// Its driver's code it cannot know: it foresees the full disk in the
// system's usual words.
TEST(FullDisk, OnAFatStickThroughFuse) {
    const int users = 3000;  // a third of them dropped: about 4 MiB written
    auto lay = [](const inst& d) {
        std::string u;
        for (int i = 0; i < users; i++) u += records::v10x_user(i, i % 3 != 1);
        d.put("USERS.KOV", u);
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
    };
    long need = 0;
    struct fatcase {
        const char* name;
        int percent;  // of the run's need left free
    };
    for (fatcase c : {fatcase{"full when about four in five users are written", 80}, fatcase{"room to spare", 110}}) {
        SCOPED_TRACE(c.name);
        mounted m(mounted::fat);
        NEED_MOUNT(m);
        const inst& d = m.d;
        lay(d);
        if (!need) {
            result probe = d.run(kovlift, args{"--yes", "--check"});
            size_t at = probe.out.find("Space: at its fullest the run takes ");
            ASSERT_NE(at, std::string::npos) << probe.out;
            need = std::strtol(probe.out.c_str() + at + 36, nullptr, 10);
        }
        struct statvfs v;
        ASSERT_EQ(statvfs(d.dir.c_str(), &v), 0);
        long free = need * c.percent / 100;
        ASSERT_GT((long)v.f_bavail, free);
        d.put("FILLER", std::string((size_t)((long)v.f_bavail - free) * v.f_frsize, 'f'));
        std::string laid = d.get("USERS.KOV");
        result k = d.run(kovlift, args{"--yes", "--check"}), r = d.run(kovlift, args{"--yes"});
        bool fits = c.percent >= 100;
        EXPECT_EQ(r.status, fits ? 0 : 1) << r.err;
        EXPECT_EQ(k.status, r.status) << k.out;
        if (fits) {
            EXPECT_EQ(foreseen(k.out), r.err) << k.out;
            continue;
        }
        EXPECT_EQ(d.get("USERS.KOV"), laid);
        EXPECT_EQ(laststop(r.out), "Can't write USERS.NEW!!");
        EXPECT_THAT(r.out, testing::HasSubstr("\b1000 "));  // well into the users
        EXPECT_THAT(r.err, testing::HasSubstr("kovlift: USERS.NEW: no room left on the disk (the file system said: " +
                                              reasonof("eperm") + ")\n"));
        EXPECT_THAT(k.out, testing::HasSubstr("Verdict: the run would stop with \"Can't write USERS.NEW!!\".\n"));
        EXPECT_THAT(k.out, testing::HasSubstr("  kovlift: USERS.NEW: " + reasonof("enospc") + "\n"));
        // The need, not more: what the run takes with room to spare.
        EXPECT_THAT(k.out, testing::HasSubstr("Space: the run needs "));
        EXPECT_THAT(k.out, testing::HasSubstr(" more than now (" + std::to_string(need) + " blocks of "));
        EXPECT_THAT(k.out, testing::HasSubstr(" short.\n"));
    }
}

// A small ext4 of 1 KiB blocks, which maps a file's blocks in blocks of its
// own: the check counts them as the most a file may need, so that where it
// says the run fits, it does, and where the run cannot fit, it says so.
// The programs run as the installation's account, whose free blocks the
// file system tells exactly (f_bavail; root's own count holds blocks that
// ext4 keeps back even from root).
TEST(FullDisk, OnExt4WithItsOwnBlocks) {
    if (!root()) GTEST_SKIP() << "needs root to mount an image: skipped";
    inst img, d;
    std::string image = img.dir + "/ext4.img";
    std::string make = "truncate -s 8M " + image + " && mkfs.ext4 -q -b 1024 -F " + image +
                       " >/dev/null 2>&1 && mount -o loop " + image + " " + d.dir + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no ext4 image here (mkfs.ext4, a loop device): skipped";
    struct unmount {
        std::string dir;
        ~unmount() { (void)std::system(("umount " + dir + " 2>/dev/null").c_str()); }
    } later{d.dir};
    std::filesystem::remove_all(d.path("lost+found"));
    ASSERT_EQ(chown(d.dir.c_str(), 65534, 65534), 0);
    scene s = kovhop_scene(1000);  // about 2 MB, every record kept
    auto lay = [&] {
        for (const char* f : {"USERS.NEW", "UPGRADE.LOG", "USERS.KOV", "USERS.OLD", ".filler"})
            std::filesystem::remove(d.path(f));
        s.lay(d);
        for (const char* f : {"USERS.KOV", "USERS.OLD"}) ASSERT_EQ(chown(d.path(f).c_str(), 65534, 65534), 0);
    };
    auto as = [&](const args& a) { return runas(d, s.p->exe, a, 65534, 65534, 65534); };
    lay();
    result probe = as(args{"--check"});
    if (probe.status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
    ASSERT_EQ(probe.status, 0) << probe.out;
    size_t at = probe.out.find("Space: at its fullest the run takes ");
    ASSERT_NE(at, std::string::npos) << probe.out;
    long need = std::strtol(probe.out.c_str() + at + 36, nullptr, 10);
    for (long free : {need * 9 / 10, need}) {
        SCOPED_TRACE("free blocks: " + std::to_string(free) + ", the check counting " + std::to_string(need));
        lay();
        (void)std::system("sync");
        struct statvfs v;
        ASSERT_EQ(statvfs(d.dir.c_str(), &v), 0);
        long extra = (long)v.f_bavail - free;
        ASSERT_GT(extra, 0);
        int f = open(d.path(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(fallocate(f, 0, 0, (off_t)extra * 1024), 0);
        close(f);
        (void)std::system("sync");
        std::string laid = d.snapshot();
        result c = as(args{"--check"}), r = as(args{});
        EXPECT_EQ(c.status, r.status) << c.out << "\n--- the run:\n" << r.out << r.err;
        if (free == need) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(c.out, testing::HasSubstr(" short."));
            EXPECT_EQ(d.snapshot(), laid);
        }
    }
    // Root, where the blocks ext4 keeps back make up what is short: they
    // are root's (the file system keeps them for user 0), and the check
    // agrees with the run.
    ASSERT_EQ(chown(d.dir.c_str(), 0, 0), 0);
    lay();
    for (const char* f : {"USERS.KOV", "USERS.OLD"}) ASSERT_EQ(chown(d.path(f).c_str(), 0, 0), 0);
    (void)std::system("sync");
    struct statvfs v;
    ASSERT_EQ(statvfs(d.dir.c_str(), &v), 0);
    if ((long)(v.f_bfree - v.f_bavail) < 200) GTEST_SKIP() << "this ext4 keeps no blocks back: skipped";
    int f = open(d.path(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(fallocate(f, 0, 0, (off_t)((long)v.f_bavail - (need - 100)) * 1024), 0);
    close(f);
    (void)std::system("sync");
    result c = d.run(s.p->exe, args{"--check"}), r = d.run(s.p->exe);
#ifdef KOV_PLAIN_POSIX
    // Here root's share cannot be told from ext4's own: the check counts
    // what others may take, says so, and says no where root's run fits.
    EXPECT_THAT(c.out, testing::HasSubstr("; the share kept for root is not counted here"));
    if (c.status == 0) {
        EXPECT_EQ(r.status, 0) << c.out;
    }
#else
    EXPECT_EQ(c.status, r.status) << c.out << "\n--- the run:\n" << r.out << r.err;
#endif
}

// A small ext4, from an image on a loop device, mounted for one test.
struct ext4disk {
    inst img, d;
    bool ok = false;
    uint64_t forroot = 0;  // the blocks mkfs kept for root (-m), from the superblock
    ext4disk(int block, const std::string& reserve, const std::string& size) {
        std::string image = img.dir + "/ext4.img";
        std::string make = "truncate -s " + size + " " + image + " && mkfs.ext4 -q -b " + std::to_string(block) + " " +
                           reserve + " -F " + image + " >/dev/null 2>&1 && mount -o loop " + image + " " + d.dir +
                           " 2>/dev/null";
        ok = std::system(make.c_str()) == 0;
        if (!ok) return;
        std::filesystem::remove_all(d.path("lost+found"));
        std::string count = img.dir + "/count";
        if (std::system(("tune2fs -l " + image + " 2>/dev/null | sed -n 's/^Reserved block count: *//p' >" + count)
                            .c_str()) == 0)
            forroot = std::strtoull(img.get("count").c_str(), nullptr, 10);
    }
    ~ext4disk() {
        if (ok) (void)std::system(("umount " + d.dir + " 2>/dev/null").c_str());
    }
};

// The full disk on ext4 as root and as an account, with blocks of 1 KiB and
// 4 KiB, without a share kept for root (-m 0) and with the default one.
// The file system keeps clusters of its own that nobody may take, root
// included; root may take the share kept for root. At each fill level the
// check's verdict is the run's: well short, a little short (less than the
// clusters ext4 keeps for itself), just what the check counts, more.
TEST(FullDisk, OnExt4AsRootAndAsAnAccount) {
    if (!root()) GTEST_SKIP() << "needs root to mount an image: skipped";
    struct ext4case {
        int block;
        const char* reserve;
        const char* size;
        long short_;  // blocks: more than the check counts over the run's need, fewer than ext4 keeps for itself
    };
    const ext4case cases[] = {
        {1024, "-m 0", "6M", 60}, {1024, "", "6M", 60}, {4096, "-m 0", "10M", 15}, {4096, "", "10M", 15},
    };
    scene s = kovhop_scene(1000);  // about 2 MB, every record kept
    for (const ext4case& c : cases) {
        ext4disk disk(c.block, c.reserve, c.size);
        if (!disk.ok) GTEST_SKIP() << "no ext4 image here (mkfs.ext4, a loop device): skipped";
        const inst& d = disk.d;
        for (bool asroot : {true, false}) {
            SCOPED_TRACE(std::to_string(c.block) + "-byte blocks, " + (*c.reserve ? c.reserve : "the default share") +
                         " for root, run as " + (asroot ? "root" : "an account"));
            int64_t id = asroot ? 0 : 65534;
            ASSERT_EQ(chown(d.dir.c_str(), (uid_t)id, (gid_t)id), 0);
            auto lay = [&] {
                for (const auto& e : std::filesystem::directory_iterator(d.dir)) std::filesystem::remove_all(e.path());
                s.lay(d);
                ASSERT_EQ(chown(d.path("USERS.KOV").c_str(), (uid_t)id, (gid_t)id), 0);
            };
            auto run = [&](const args& a) { return asroot ? d.run(s.p->exe, a) : runas(d, s.p->exe, a, id, id, id); };
            lay();
            result probe = run(args{"--check"});
            if (probe.status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
            ASSERT_EQ(probe.status, 0) << probe.out;
            size_t at = probe.out.find("Space: at its fullest the run takes ");
            ASSERT_NE(at, std::string::npos) << probe.out;
            long need = std::strtol(probe.out.c_str() + at + 36, nullptr, 10);
            bool leftout = probe.out.find("; the share kept for root is not counted here") != std::string::npos;
#ifdef KOV_PLAIN_POSIX
            // Here root's room cannot be known: the check counts what others
            // may take, and says so.
            EXPECT_EQ(leftout, asroot) << probe.out;
#else
            EXPECT_FALSE(leftout) << probe.out;
#endif
            for (long free : {need * 9 / 10, need - c.short_, need, need + need / 10}) {
                SCOPED_TRACE("free blocks: " + std::to_string(free) + ", the check counting " + std::to_string(need));
                lay();
                (void)std::system("sync");
                struct statvfs v;
                ASSERT_EQ(statvfs(d.dir.c_str(), &v), 0);
                // What this user may take: root, the share kept for root too.
                long room = (long)v.f_bavail + (asroot ? (long)disk.forroot : 0);
                long extra = room - free;
                ASSERT_GT(extra, 0);
                int f = open(d.path(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(f, 0);
                ASSERT_EQ(fallocate(f, 0, 0, (off_t)extra * c.block), 0);
                close(f);
                (void)std::system("sync");
                std::string laid = d.snapshot();
                result k = run(args{"--check"}), r = run(args{});
                if (free >= need) {
                    EXPECT_EQ(r.status, 0) << r.out << r.err;
                }
                if (free < need) {
                    EXPECT_EQ(r.status, 1) << r.out << r.err;
                    EXPECT_TRUE(d.snapshot() == laid) << "the run changed the installation";
                }
#ifdef KOV_PLAIN_POSIX
                // Root's share left out: the check may say no where root's
                // run fits, never yes where it does not.
                if (leftout && disk.forroot) {
                    if (k.status == 0) {
                        EXPECT_EQ(r.status, 0) << k.out;
                    }
                    continue;
                }
#endif
                EXPECT_EQ(k.status, r.status) << k.out << "\n--- the run:\n" << r.out << r.err;
                EXPECT_EQ(foreseen(k.out), r.err) << k.out;
                if (r.status) {
                    EXPECT_THAT(k.out,
                                testing::HasSubstr("Verdict: the run would stop with \"" + laststop(r.out) + "\"."));
                    EXPECT_THAT(k.out, testing::HasSubstr("B short"));
                }
            }
        }
    }
}

// A file system that may make only so many more files: the check foresees
// where the run finds none left, and the run changes nothing there.
TEST(FullDisk, NoFilesLeftToMake) {
    for (const scene& s : {kovlift_scene(12), kovhop_scene(8)}) {
        SCOPED_TRACE(s.p->name);
        // The files laid, the root directory, and one, two, three more.
        for (int more = 1; more <= 4; more++) {
            SCOPED_TRACE(std::to_string(more) + " more files");
            inst probe;
            s.lay(probe);
            long laid = (long)std::distance(std::filesystem::directory_iterator(probe.dir),
                                            std::filesystem::directory_iterator{});
            smalldisk disk(",nr_inodes=" + std::to_string(laid + 1 + more));
            if (!disk.ok) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): skipped";
            s.lay(disk.d);
            std::string before = disk.d.snapshot();
            args check = s.p->yes;
            check.push_back("--check");
            result c = disk.d.run(s.p->exe, "", {}, check), r = disk.d.run(s.p->exe, "", {}, s.p->yes);
            EXPECT_EQ(c.status, r.status) << c.out << "\n--- the run:\n" << r.out << r.err;
            // What it foresees on standard error is the run's, line for line.
            EXPECT_EQ(foreseen(c.out), r.err) << c.out;
            if (r.status != 0) {
                EXPECT_EQ(disk.d.snapshot(), before);
                std::string stop = laststop(r.out);
                ASSERT_FALSE(stop.empty()) << r.out;
                EXPECT_THAT(c.out, testing::HasSubstr("the run would stop with \"" + stop + "\""));
            }
        }
    }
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
